#include "DemoScene.h"

#include "ObjFileCheck.h"

using namespace irr;

namespace
{

const f32 CameraRotateSpeed = 100.f;
const f32 CameraFarValue = 20000.f;
const core::vector3df OtherNodePosition(0.f, 0.f, -2200.f);

scene::IMeshSceneNode* addUnlitMeshNode(scene::ISceneManager* smgr, scene::IAnimatedMesh* mesh)
{
	// alsoAddIfMeshPointerZero false: no node at all without a mesh.
	return smgr->addMeshSceneNode(mesh, 0, -1, core::vector3df(0.f, 0.f, 0.f),
			core::vector3df(0.f, 0.f, 0.f), core::vector3df(1.f, 1.f, 1.f), false);
}

//! The user's line for a refused mesh file.
std::string refusal(const std::string& reason)
{
	return "cannot load the mesh \"" + std::string(DemoMeshFile) + "\": " + reason;
}

} // end anonymous namespace

bool createDemoScene(IrrlichtDevice* device, DemoScene& scene, std::string* problem)
{
	scene::ISceneManager* smgr = device->getSceneManager();

	scene.Camera = smgr->addCameraSceneNodeFPS(0, CameraRotateSpeed, DemoCameraMoveSpeed, -1,
			0, 0, false, 0.f, false);
	scene.Camera->setFarValue(CameraFarValue);
	scene.Camera->setPosition(DemoCameraStartPosition);
	scene.Camera->setTarget(DemoCameraStartTarget);

	const ObjFileProblem check = checkObjFile(DemoMeshFile);
	if (check)
	{
		if (problem)
			*problem = refusal(check.Line ? "line " + std::to_string(check.Line) + ": " + check.What
										  : check.What);
		return false;
	}

	// A file the OBJ loader reads but finds no faces in still gives a mesh,
	// an empty one; the demo has nothing to show with that either.
	scene::IAnimatedMesh* mesh = smgr->getMesh(DemoMeshFile);
	if (!mesh || mesh->getMeshBufferCount() == 0)
	{
		if (problem)
			*problem = refusal("the engine's loader found no faces in it");
		return false;
	}

	scene.OtherNode = addUnlitMeshNode(smgr, mesh);
	scene.OtherNode->setPosition(OtherNodePosition);
	scene.OtherNode->setMaterialFlag(video::EMF_LIGHTING, false);

	scene.TrackedNode = addUnlitMeshNode(smgr, smgr->getMesh(DemoMeshFile));
	scene.TrackedNode->setMaterialFlag(video::EMF_LIGHTING, false);
	return true;
}
