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

scene::ICameraSceneNode* addDemoCamera(scene::ISceneManager* smgr)
{
	scene::ICameraSceneNode* camera = smgr->addCameraSceneNodeFPS(0, CameraRotateSpeed,
			DemoCameraMoveSpeed, -1, 0, 0, false, 0.f, false);
	camera->setFarValue(CameraFarValue);
	camera->setPosition(DemoCameraStartPosition);
	camera->setTarget(DemoCameraStartTarget);
	return camera;
}

scene::IAnimatedMesh* loadDemoMesh(scene::ISceneManager* smgr, std::string* problem)
{
	// Loaded once, from the checked bytes. A file the OBJ loader reads but
	// finds no faces in gives no mesh; there is nothing to show then either.
	ObjFileProblem check;
	scene::IAnimatedMesh* mesh = loadObjMesh(smgr, DemoMeshFile, check);
	if (mesh && mesh->getMeshBufferCount() > 0)
		return mesh;
	if (problem && check)
		*problem = refusal(check.Line ? "line " + std::to_string(check.Line) + ": " + check.What
									  : check.What);
	else if (problem)
		*problem = refusal("the engine's loader found no faces in it");
	return 0;
}

bool createDemoScene(IrrlichtDevice* device, DemoScene& scene, std::string* problem)
{
	scene::ISceneManager* smgr = device->getSceneManager();

	scene.Camera = addDemoCamera(smgr);

	// Shared by both nodes.
	scene::IAnimatedMesh* mesh = loadDemoMesh(smgr, problem);
	if (!mesh)
		return false;

	scene.OtherNode = addUnlitMeshNode(smgr, mesh);
	scene.OtherNode->setPosition(OtherNodePosition);
	scene.OtherNode->setMaterialFlag(video::EMF_LIGHTING, false);

	scene.TrackedNode = addUnlitMeshNode(smgr, mesh);
	scene.TrackedNode->setMaterialFlag(video::EMF_LIGHTING, false);
	return true;
}
