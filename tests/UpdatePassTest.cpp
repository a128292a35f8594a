// The budget's one pass over its managers against their own updates: two
// twin scenes, one updated by CaptureBudget::updateManagers, the other
// manager by manager, must decide alike in every frame, whatever the camera
// and the program do; and the pass must pass over the managers with nothing
// to do. And one view change the twins' scene is too near the world's
// origin to show.

#include <cctype>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <irrlicht.h>

#include <imposter/CaptureBudget.h>
#include <imposter/Imposter.h>
#include <imposter/ImposterAtlas.h>
#include <imposter/ImposterManager.h>
#include <imposter/NodeView.h>
#include <imposter/UpdatePass.h>

#include "OpenGLDeviceTest.h"

using namespace irr;

namespace
{

//! Cubes on a grid, 5 across and 4 deep, turned and sized each its own way.
const u32 Across = 5;
const u32 Deep = 4;
const f32 Spacing = 1500.f;

//! What the camera does in a frame of a scenario, and what the program does to each twin's nodes.
struct Scenario
{
	const char* Name;
	std::function<void(u32 frame, scene::ICameraSceneNode* camera, scene::ICameraSceneNode* other,
			video::IVideoDriver* driver)>
			View;
	std::function<void(u32 frame, const std::vector<scene::IMeshSceneNode*>& nodes,
			std::vector<ImposterManager*>& managers)>
			Program;
	//! Whether nothing changes: once every far node has its picture, no update need run.
	bool Still = false;
	u32 Frames = 60;
};

class UpdatePassTest : public OpenGLDeviceTest, public ::testing::WithParamInterface<std::tuple<u32, bool>>
{
protected:
	void SetUp() override
	{
		OpenGLDeviceTest::SetUp();
		if (HasFatalFailure())
			return;
		Camera = Smgr->addCameraSceneNode();
		Camera->setFarValue(60000.f);
		Camera->setPosition(core::vector3df(0.f, 800.f, -6500.f));
		Camera->setTarget(core::vector3df(0.f, 0.f, 2500.f));
		Other = Smgr->addCameraSceneNode(0, core::vector3df(4000.f, 3000.f, -9000.f), core::vector3df(0.f));
		Smgr->setActiveCamera(Camera);
		for (u32 twin = 0; twin < 2; ++twin)
		{
			CaptureBudget* budget = std::get<1>(GetParam()) ? new ImposterAtlas(Device) : new CaptureBudget;
			// Every request taken: the frames decide alike whatever the machine's speed.
			budget->setTimeLimit(0.f);
			Budgets[twin] = budget;
			for (u32 i = 0; i < Across * Deep; ++i)
				addCube(twin, i);
		}
	}

	void TearDown() override
	{
		for (u32 twin = 0; twin < 2; ++twin)
		{
			for (ImposterManager* manager : Managers[twin])
				delete manager;
			delete Budgets[twin];
		}
		OpenGLDeviceTest::TearDown();
	}

	void addCube(u32 twin, u32 i)
	{
		scene::IMesh* mesh = Smgr->getGeometryCreator()->createCubeMesh(core::vector3df(500.f + 60.f * f32(i % 7)));
		const core::vector3df position((f32(i % Across) - 2.f) * Spacing, 0.f, f32(i / Across) * Spacing);
		scene::IMeshSceneNode* node = Smgr->addMeshSceneNode(mesh, 0, -1, position,
				core::vector3df(0.f, 37.f * f32(i), 0.f), core::vector3df(1.f, 1.f + 0.3f * f32(i % 3), 1.f));
		mesh->drop();
		node->setMaterialFlag(video::EMF_LIGHTING, false);
		node->updateAbsolutePosition();
		ImposterManager* manager = new ImposterManager(Device, Budgets[twin]);
		manager->addNode(node);
		Nodes[twin].push_back(node);
		Managers[twin].push_back(manager);
	}

	//! Each manager's state after a frame, as text: what the user would see of it.
	std::string state(u32 twin) const
	{
		std::ostringstream out;
		for (u32 i = 0; i < Managers[twin].size(); ++i)
		{
			const ImposterManager* manager = Managers[twin][i];
			const Imposter* imposter = manager->getImposter();
			// Whether the imposter is in the scene too: beside its node with own targets, never in an atlas.
			out << i << ":" << Nodes[twin][i]->isVisible() << (imposter && imposter->isVisible())
				<< (imposter && imposter->getParent()) << manager->hasPicture() << " " << manager->getCaptureCount() << " " << manager->getTile().getWidth()
				<< "; ";
		}
		return out.str();
	}

	//! One frame: the first twin by the pass, the second manager by manager.
	void runFrame()
	{
		Driver->beginScene(true, true, video::SColor(255, 0, 0, 150));
		Budgets[0]->beginFrame();
		Budgets[0]->updateManagers();
		Budgets[0]->captureQueued();
		Budgets[1]->beginFrame();
		for (ImposterManager* manager : Managers[1])
			manager->update();
		Budgets[1]->captureQueued();
		Smgr->drawAll();
		Driver->endScene();
		Timer->setTime(Timer->getTime() + 16);
	}

	scene::ICameraSceneNode* Camera = nullptr;
	scene::ICameraSceneNode* Other = nullptr;
	CaptureBudget* Budgets[2] = { nullptr, nullptr };
	std::vector<scene::IMeshSceneNode*> Nodes[2];
	std::vector<ImposterManager*> Managers[2];
};

void noView(u32, scene::ICameraSceneNode*, scene::ICameraSceneNode*, video::IVideoDriver*)
{
}

void noProgram(u32, const std::vector<scene::IMeshSceneNode*>&, std::vector<ImposterManager*>&)
{
}

// What a program and its camera do to a scene of imposters.
const Scenario Scenarios[] = {
	{ "still", noView, noProgram, true },
	{ "sideways flight",
			[](u32, scene::ICameraSceneNode* camera, scene::ICameraSceneNode*, video::IVideoDriver*) {
				camera->setPosition(camera->getPosition() + core::vector3df(40.f, 0.f, 0.f));
				camera->setTarget(camera->getTarget() + core::vector3df(40.f, 0.f, 0.f));
			},
			noProgram },
	{ "approach, through the switch to near",
			[](u32, scene::ICameraSceneNode* camera, scene::ICameraSceneNode*, video::IVideoDriver*) {
				camera->setPosition(camera->getPosition() + core::vector3df(0.f, 0.f, 60.f));
			},
			noProgram },
	{ "turn away and back",
			[](u32 frame, scene::ICameraSceneNode* camera, scene::ICameraSceneNode*, video::IVideoDriver*) {
				const f32 angle = (frame < 30 ? f32(frame) : f32(60 - frame)) * 2.f * core::DEGTORAD;
				camera->setTarget(camera->getPosition() + core::vector3df(std::sin(angle), -0.1f, std::cos(angle)) * 9000.f);
			},
			noProgram },
	// Slow enough that a judgement outlives its frame, long enough that
	// pictures' errors and stretches cross the threshold and nodes come into
	// view and leave it meanwhile.
	{ "slow sideways flight, looking at one point",
			[](u32, scene::ICameraSceneNode* camera, scene::ICameraSceneNode*, video::IVideoDriver*) {
				camera->setPosition(camera->getPosition() + core::vector3df(4.f, 0.5f, 0.f));
			},
			noProgram, false, 400 },
	{ "slow approach",
			[](u32, scene::ICameraSceneNode* camera, scene::ICameraSceneNode*, video::IVideoDriver*) {
				camera->setPosition(camera->getPosition() + core::vector3df(0.f, -0.5f, 5.f));
			},
			noProgram, false, 400 },
	{ "slow turn, standing",
			[](u32 frame, scene::ICameraSceneNode* camera, scene::ICameraSceneNode*, video::IVideoDriver*) {
				const f32 angle = f32(frame) * 0.08f * core::DEGTORAD;
				camera->setTarget(camera->getPosition() + core::vector3df(std::sin(angle), -0.1f, std::cos(angle)) * 9000.f);
			},
			noProgram, false, 400 },
	// The grid near the left edge, drifting out: its pictures' error grows
	// as their angle off the view's axis does.
	{ "slow sideways flight, the grid at the edge of the view",
			[](u32 frame, scene::ICameraSceneNode* camera, scene::ICameraSceneNode*, video::IVideoDriver*) {
				if (frame > 0)
					camera->setPosition(camera->getPosition() + core::vector3df(4.f, 0.f, 0.f));
				camera->setTarget(camera->getPosition() + core::vector3df(5000.f, -800.f, 7200.f));
			},
			noProgram, false, 400 },
	// A plate facing the eye shows no parallax: its picture's error is its
	// size's change as the eye nears it.
	{ "slow approach of a plate",
			[](u32, scene::ICameraSceneNode* camera, scene::ICameraSceneNode*, video::IVideoDriver*) {
				const core::vector3df towards = (core::vector3df(0.f) - camera->getPosition()).normalize();
				camera->setPosition(camera->getPosition() + towards * 4.f);
			},
			[](u32 frame, const std::vector<scene::IMeshSceneNode*>& nodes, std::vector<ImposterManager*>&) {
				if (frame == 0)
				{
					nodes[2]->setRotation(core::vector3df(0.f));
					nodes[2]->setScale(core::vector3df(4.f, 4.f, 0.02f));
				}
			},
			false, 400 },
	{ "zoom in", [](u32, scene::ICameraSceneNode* camera, scene::ICameraSceneNode*,
						 video::IVideoDriver*) { camera->setFOV(camera->getFOV() * 0.985f); },
			noProgram },
	{ "a smaller viewport",
			[](u32 frame, scene::ICameraSceneNode*, scene::ICameraSceneNode*, video::IVideoDriver* driver) {
				if (frame >= 20)
					driver->setViewPort(core::rect<s32>(0, 0, 500, 300));
			},
			noProgram },
	{ "another camera, then back",
			[](u32 frame, scene::ICameraSceneNode* camera, scene::ICameraSceneNode* other, video::IVideoDriver*) {
				if (frame == 20)
					camera->getSceneManager()->setActiveCamera(other);
				if (frame == 40)
					other->getSceneManager()->setActiveCamera(camera);
			},
			noProgram },
	{ "nodes moved, hidden, shown and changed by the program", noView,
			[](u32 frame, const std::vector<scene::IMeshSceneNode*>& nodes, std::vector<ImposterManager*>& managers) {
				// Placed as a program places nodes, leaving their absolute
				// transformations to the scene, which skips hidden ones.
				if (frame == 10)
					nodes[9]->getSceneManager()->addEmptySceneNode()->addChild(nodes[9]);
				if (frame == 20)
				{
					nodes[12]->setPosition(nodes[12]->getPosition() + core::vector3df(300.f, 0.f, 0.f));
					nodes[13]->getMaterial(0).EmissiveColor.set(255, 200, 0, 0);
					if (Imposter* imposter = managers[14]->getImposter())
						imposter->setVisible(false);
					nodes[11]->setScale(core::vector3df(1.5f));
				}
				if (frame == 30)
					nodes[9]->getParent()->setPosition(core::vector3df(0.f, 300.f, 0.f));
				if (frame == 25)
					if (Imposter* imposter = managers[19]->getImposter())
						imposter->remove();
				if (frame == 30)
					nodes[15]->setVisible(true);
				if (frame == 40)
				{
					managers[16]->invalidatePicture();
					managers[17]->setLooksWatch(ImposterManager::ELW_EVERY_INTERVAL);
					managers[18]->dropPicture();
				}
			} },
};

TEST_P(UpdatePassTest, DecidesInEveryFrameAsTheManagersOwnUpdates)
{
	const Scenario& scenario = Scenarios[std::get<0>(GetParam())];
	u32 passedOver = 0;
	for (u32 frame = 0; frame < scenario.Frames; ++frame)
	{
		scenario.View(frame, Camera, Other, Driver);
		for (u32 twin = 0; twin < 2; ++twin)
			scenario.Program(frame, Nodes[twin], Managers[twin]);
		runFrame();
		passedOver += u32(Managers[0].size()) - Budgets[0]->getUpdatesRun();
		ASSERT_EQ(state(0), state(1)) << scenario.Name << ", frame " << frame;
		if (scenario.Still && frame >= 2)
		{
			EXPECT_EQ(Budgets[0]->getUpdatesRun(), 0u) << "frame " << frame;
		}
	}
	// Alike because the pass judged many of them itself, not because it ran every update.
	EXPECT_GT(passedOver, scenario.Frames * u32(Managers[0].size()) / 8) << scenario.Name;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, UpdatePassTest,
		::testing::Combine(::testing::Range(0u, u32(sizeof(Scenarios) / sizeof(Scenarios[0]))), ::testing::Bool()),
		[](const ::testing::TestParamInfo<std::tuple<u32, bool>>& info) {
			std::string name = Scenarios[std::get<0>(info.param)].Name;
			for (char& c : name)
				if (!std::isalnum(static_cast<unsigned char>(c)))
					c = '_';
			return name + (std::get<1>(info.param) ? "_atlas" : "_own_targets");
		});

// Pure geometry, on the null driver: a view matrix affector shifts the
// view's origin off the eye, by as little as a rigid view may be off, while
// the camera stands still. The eye has not moved; the view's planes have.
TEST(UpdatePassGeometry, AJudgementDoesNotOutliveAShiftOfTheViewsOrigin)
{
	IrrlichtDevice* device = createDevice(video::EDT_NULL, core::dimension2du(800, 600));
	ASSERT_TRUE(device);
	scene::ISceneManager* smgr = device->getSceneManager();
	// Far from the world's origin, where a view's origin may lie 10^-5 of that distance off its eye.
	const core::vector3df world(4e5f, 0.f, 0.f);
	scene::ICameraSceneNode* camera = smgr->addCameraSceneNode(0, world, world + core::vector3df(0.f, 0.f, 1e4f));
	camera->setFarValue(6000.f);
	camera->updateAbsolutePosition();
	camera->render();
	// A rod along the line of sight, just beyond the far plane: its sphere by
	// 2.5 more than the pass's slack, its nearest corners by about 3.
	scene::IMesh* mesh = smgr->getGeometryCreator()->createCubeMesh(core::vector3df(1.f));
	const f32 radius = 250.f * 1.001f + 0.001f;
	const f32 depth = 6000.f + radius + (1e-3f * (2.f * radius + 2.5f) + 1e-3f) + 2.5f;
	scene::IMeshSceneNode* node = smgr->addMeshSceneNode(mesh, 0, -1, world + core::vector3df(0.f, 0.f, depth),
			core::vector3df(0.f), core::vector3df(0.01f, 0.01f, 500.f));
	mesh->drop();
	node->updateAbsolutePosition();
	core::vector3df corners[8];
	Imposter::getWorldCorners(node, corners);
	UpdatePass pass;
	pass.resize(1);
	UpdatePass::Steady steady;
	steady.Node = node;
	steady.Camera = camera;
	steady.Corners = &corners;
	pass.setSteady(0, steady);
	const core::dimension2du screen(800, 600);
	pass.beginFrame(camera, screen, smgr->getRootSceneNode(), 1.f, ImposterManager::FarDistance, 1);
	ASSERT_FALSE(NodeView(node, camera).isInView());
	ASSERT_EQ(pass.judge(0), UpdatePass::EJ_AWAY);

	// The view's origin 3.5 along the line of sight, the camera where it was.
	core::matrix4 affector;
	affector.setTranslation(core::vector3df(0.f, 0.f, -3.5f));
	camera->setViewMatrixAffector(affector);
	camera->render();
	pass.beginFrame(camera, screen, smgr->getRootSceneNode(), 1.f, ImposterManager::FarDistance, 2);
	ASSERT_TRUE(NodeView(node, camera).isInView()) << "the shift brings the rod's near end into view";
	EXPECT_NE(pass.judge(0), UpdatePass::EJ_AWAY) << "in view now, as the manager's update would find";
	device->drop();
}

} // end anonymous namespace
