#include "CapturePass.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Imposter.h"
#include "LlvmpipeWorkaround.h"
#include "PictureStore.h"
#include "SceneLights.h"

using namespace irr;

namespace
{

//! The up vector a camera looking from eye at target renders with.
/** The engine's camera nudges its up vector when the line of sight runs
along it, where a look-at matrix has no roll; the capture camera takes the
nudged one, so that it would render the user's own view. */
core::vector3df renderedUpVector(const core::vector3df& eye, const core::vector3df& target, core::vector3df up)
{
	up.normalize();
	const core::vector3df sight = (target - eye).normalize();
	if (core::equals(core::abs_(sight.dotProduct(up)), 1.f))
		up.X += 0.5f;
	return up;
}

//! The perspective projection from the eye of view through the imposter's quad.
/** The quad lies at one depth in view space: the frustum through it is the
user's own, cut to the quad's rectangle (which off the screen centre makes
it off-axis), with the depth range of the imposter's View values. */
core::matrix4 projectionThrough(const Imposter& imposter, const core::matrix4& view)
{
	core::vector3df centre = imposter.getCenter();
	view.transformVect(centre);
	// The quad's size at the near plane, the frustum's cross-section there.
	const f32 nearScale = imposter.ViewNear / centre.Z;
	core::matrix4 projection;
	projection.buildProjectionMatrixPerspectiveLH(imposter.ViewWidth * nearScale,
			imposter.ViewHeight * nearScale, imposter.ViewNear, imposter.ViewFar);
	// The engine multiplies row vectors, w is view z: these two entries shift
	// x / z and y / z so that the quad's centre maps to the target's centre.
	projection[8] = -2.f * centre.X / imposter.ViewWidth;
	projection[9] = -2.f * centre.Y / imposter.ViewHeight;
	return projection;
}

} // end anonymous namespace

CapturePass::CapturePass(video::IVideoDriver* driver, scene::ISceneManager* smgr, LlvmpipeWorkaround& llvmpipe)
	: Driver(driver), SceneManager(smgr), Llvmpipe(llvmpipe), UserCamera(0), ProgramTarget(0), TargetHeight(0),
	  ViewPortOnly(false),
	  OnPicture(false), DrawnSinceWait(0), Pictures(0), LightsSet(false)
{
}

CapturePass::~CapturePass()
{
	if (!isOpen())
		return;
	if (OnPicture)
		bindProgramTarget(0);
	restoreViewPort();
	giveBackCamera();
}

void CapturePass::giveBackCamera()
{
	SceneManager->setActiveCamera(UserCamera);
	UserCamera->drop();
	UserCamera = 0;
}

bool CapturePass::hasViewVolume(const Imposter& imposter)
{
	return core::min_(imposter.ViewWidth, imposter.ViewHeight) > 0.f && imposter.ViewNear > 0.f
			&& imposter.ViewFar > imposter.ViewNear && std::isfinite(imposter.ViewWidth)
			&& std::isfinite(imposter.ViewHeight) && std::isfinite(imposter.ViewFar);
}

bool CapturePass::begin()
{
	UserCamera = SceneManager->getActiveCamera();
	if (!UserCamera)
		return false;
	UserCamera->grab();
	ViewPort = Driver->getViewPort();
	ProgramTarget = findBoundTarget();
	const core::dimension2du target = ProgramTarget ? ProgramTarget->getSize() : Driver->getScreenSize();
	TargetHeight = target.Height;
	ViewPortOnly = ViewPort != core::rect<s32>(0, 0, s32(target.Width), s32(target.Height));
	OnPicture = false;
	DrawnSinceWait = 0;
	Pictures = 0;
	LightsSet = false;
	return true;
}

video::ITexture* CapturePass::findBoundTarget() const
{
	// The engine's driver does not say which render target is bound; OpenGL
	// says which framebuffer is, and binding each candidate tells its own.
	if (Driver->getDriverType() != video::EDT_OPENGL)
		return 0;
	GLint bound = 0;
	glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
	if (bound == 0)
		return 0;
	const core::dimension2du size = Driver->getCurrentRenderTargetSize();
	for (u32 i = 0; i < Driver->getTextureCount(); ++i)
	{
		video::ITexture* texture = Driver->getTextureByIndex(i);
		if (!texture->isRenderTarget() || texture->getSize() != size)
			continue;
		Driver->setRenderTarget(texture, false, false);
		GLint candidate = 0;
		glGetIntegerv(GL_FRAMEBUFFER_BINDING, &candidate);
		if (candidate == bound)
			return texture;
	}
	// Not the engine's: the window it is, as the engine's record says.
	Driver->setRenderTarget(0, false, false);
	return 0;
}

void CapturePass::prepareFit()
{
	if (!OnPicture)
		return;
	bindProgramTarget(0);
	restoreViewPort();
}

void CapturePass::draw(scene::ISceneNode* node, const Imposter& imposter, PictureStore& store,
		video::SColor background)
{
	// On llvmpipe every picture since the last wait keeps a scene slot until
	// it is reused; waiting every four keeps them to the four slots that end()
	// takes back.
	if (DrawnSinceWait == LlvmpipeWorkaround::ReclaimedSlots)
	{
		Llvmpipe.finishQueuedWork();
		DrawnSinceWait = 0;
	}
	++DrawnSinceWait;
	++Pictures;

	// The user's view in full, as nodes that face the camera (billboards,
	// particles, text) read it from the active camera as they draw, and
	// nodes that cull their own parts (an octree) its frustum, which its
	// render rebuilds.
	scene::ICameraSceneNode* camera = store.getCaptureCamera();
	const core::vector3df eye = UserCamera->getAbsolutePosition();
	camera->setPosition(eye);
	camera->setTarget(UserCamera->getTarget());
	camera->setUpVector(renderedUpVector(eye, UserCamera->getTarget(), UserCamera->getUpVector()));
	camera->setFarValue(UserCamera->getFarValue());
	camera->setProjectionMatrix(UserCamera->getProjectionMatrix(), false);
	camera->updateAbsolutePosition();
	camera->render();

	// The user's own view, through a frustum from the eye cut to the quad,
	// which the fit laid square to the line of sight: the picture is what the
	// user sees through the quad, and lies on it exactly.
	const core::matrix4& matriceView = UserCamera->getViewMatrix();
	const core::matrix4 matriceProj = projectionThrough(imposter, matriceView);
	Driver->setTransform(video::ETS_VIEW, matriceView);
	Driver->setTransform(video::ETS_PROJECTION, matriceProj);
	// Lit as the frame will be: the scene's lights, placed in this view,
	// which every picture of the pass shares.
	if (!LightsSet)
	{
		SceneLights lights;
		lights.gather(SceneManager);
		lights.setForView(Driver, eye);
	}
	LightsSet = true;

	store.bind(background);
	OnPicture = true;
	SceneManager->setActiveCamera(camera);
	renderPicture(node);
	SceneManager->setActiveCamera(UserCamera);
}

void CapturePass::renderPicture(scene::ISceneNode* node)
{
	std::vector<Blending> blending;
	renderSolid(node, blending);
	coverSolid(node->getSceneManager()->getVideoDriver());
	if (blending.empty())
		return;
	// Then what blends, over all that is solid, the farthest node first, as
	// the scene's transparent pass draws it; draw() made the capture camera,
	// at the user's eye, the active one.
	const core::vector3df eye = node->getSceneManager()->getActiveCamera()->getAbsolutePosition();
	std::stable_sort(blending.begin(), blending.end(), [&eye](const Blending& a, const Blending& b) {
		return a.Node->getAbsolutePosition().getDistanceFromSQ(eye) > b.Node->getAbsolutePosition().getDistanceFromSQ(eye);
	});
	for (const Blending& part : blending)
		renderBlending(part);
}

void CapturePass::coverSolid(video::IVideoDriver* driver)
{
	// A solid material writes the alpha its texture or vertices hold, which
	// the scene never shows, but which the quad's alpha test would: so alpha
	// is made 1 wherever a solid part wrote its depth, by a square over the
	// viewport on the far plane, drawn where it lies behind what is there.
	video::SMaterial cover;
	cover.Lighting = false;
	cover.BackfaceCulling = false;
	cover.ZWriteEnable = false;
	cover.ZBuffer = video::ECFN_GREATER;
	cover.ColorMask = video::ECP_ALPHA;
	const core::matrix4 view = driver->getTransform(video::ETS_VIEW);
	const core::matrix4 projection = driver->getTransform(video::ETS_PROJECTION);
	driver->setTransform(video::ETS_WORLD, core::IdentityMatrix);
	driver->setTransform(video::ETS_VIEW, core::IdentityMatrix);
	driver->setTransform(video::ETS_PROJECTION, core::IdentityMatrix);
	driver->setMaterial(cover);
	const video::SColor opaque(255, 255, 255, 255);
	const video::S3DVertex corners[4] = { video::S3DVertex(-1.f, -1.f, 1.f, 0.f, 0.f, -1.f, opaque, 0.f, 0.f),
		video::S3DVertex(1.f, -1.f, 1.f, 0.f, 0.f, -1.f, opaque, 0.f, 0.f),
		video::S3DVertex(1.f, 1.f, 1.f, 0.f, 0.f, -1.f, opaque, 0.f, 0.f),
		video::S3DVertex(-1.f, 1.f, 1.f, 0.f, 0.f, -1.f, opaque, 0.f, 0.f) };
	const u16 indices[6] = { 0, 1, 2, 0, 2, 3 };
	driver->drawIndexedTriangleList(corners, 4, indices, 2);
	// The driver sets its masks as it next draws, but the clears that follow
	// a capture come first and write only what the colour mask lets through.
	glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
	driver->setTransform(video::ETS_VIEW, view);
	driver->setTransform(video::ETS_PROJECTION, projection);
}

void CapturePass::renderSolid(scene::ISceneNode* node, std::vector<Blending>& blending)
{
	// A mesh node draws its debug data in a render that follows no drawing in
	// the scene, as a first capture may; the picture holds the geometry alone.
	const u32 debugData = node->isDebugDataVisible();
	node->setDebugDataVisible(scene::EDS_OFF);
	node->render();
	node->setDebugDataVisible(debugData);
	if (scene::IMesh* mesh = blendingMesh(node))
		blending.push_back({ node, mesh });
	for (scene::ISceneNode* child : node->getChildren())
		if (scene::ISceneNode* pictured = Imposter::getPictured(child))
			renderSolid(pictured, blending);
}

scene::IMesh* CapturePass::blendingMesh(scene::ISceneNode* node)
{
	// Outside the scene's drawing a mesh node's render draws only its solid
	// buffers, as in the scene's solid pass; its transparent pass is ours.
	scene::IMesh* mesh = 0;
	switch (node->getType())
	{
	case scene::ESNT_MESH:
	case scene::ESNT_OCTREE:
		mesh = static_cast<scene::IMeshSceneNode*>(node)->getMesh();
		break;
	case scene::ESNT_ANIMATED_MESH:
	{
		// The frame it shows, as its render picks it: a skinned mesh holds it,
		// skinned by that render; another gives it by the frame's number.
		scene::IAnimatedMeshSceneNode* animated = static_cast<scene::IAnimatedMeshSceneNode*>(node);
		const f32 frame = animated->getFrameNr();
		scene::IAnimatedMesh* frames = animated->getMesh();
		if (frames && frames->getMeshType() == scene::EAMT_SKINNED)
			mesh = frames;
		else if (frames)
			mesh = frames->getMesh(s32(frame), s32(core::fract(frame) * 1000.f), animated->getStartFrame(),
					animated->getEndFrame());
		break;
	}
	default:
		return 0;
	}
	if (!mesh)
		return 0;
	video::IVideoDriver* driver = node->getSceneManager()->getVideoDriver();
	for (u32 i = 0; i < mesh->getMeshBufferCount(); ++i)
		if (isBlending(driver, bufferMaterial(node, mesh, i)))
			return mesh;
	return 0;
}

void CapturePass::renderBlending(const Blending& part)
{
	scene::ISceneNode* node = part.Node;
	scene::IMesh* mesh = part.Mesh;
	video::IVideoDriver* driver = node->getSceneManager()->getVideoDriver();
	driver->setTransform(video::ETS_WORLD, node->getAbsoluteTransformation());
	for (u32 i = 0; i < mesh->getMeshBufferCount(); ++i)
	{
		const video::SMaterial& material = bufferMaterial(node, mesh, i);
		if (!isBlending(driver, material))
			continue;
		driver->setMaterial(material);
		driver->drawMeshBuffer(mesh->getMeshBuffer(i));
	}
}

const video::SMaterial& CapturePass::bufferMaterial(scene::ISceneNode* node, scene::IMesh* mesh, u32 buffer)
{
	// The buffer's own when the node reads its mesh's materials, as the
	// engine's mesh nodes draw it.
	const bool readOnly = node->getType() == scene::ESNT_ANIMATED_MESH
			? static_cast<scene::IAnimatedMeshSceneNode*>(node)->isReadOnlyMaterials()
			: static_cast<scene::IMeshSceneNode*>(node)->isReadOnlyMaterials();
	return readOnly || buffer >= node->getMaterialCount() ? mesh->getMeshBuffer(buffer)->getMaterial()
														   : node->getMaterial(buffer);
}

bool CapturePass::isBlending(video::IVideoDriver* driver, const video::SMaterial& material)
{
	const video::IMaterialRenderer* renderer = driver->getMaterialRenderer(material.MaterialType);
	return renderer && renderer->isTransparent();
}

void CapturePass::end(video::SColor clearColor)
{
	if (!isOpen())
		return;
	// A pass that drew no picture leaves the target as it found it.
	if (Pictures == 0)
	{
		if (ProgramTarget)
			restoreViewPort();
		giveBackCamera();
		return;
	}
	Llvmpipe.finishQueuedWork();
	bindProgramTarget(&clearColor);
	restoreViewPort();
	Llvmpipe.releaseScenes(ViewPortOnly ? &ViewPort : 0, TargetHeight);
	giveBackCamera();
}

void CapturePass::finishQueuedWork()
{
	Llvmpipe.finishQueuedWork();
}

void CapturePass::bindProgramTarget(const video::SColor* clearColor)
{
	OnPicture = false;
	if (!clearColor || !ViewPortOnly)
	{
		Driver->setRenderTarget(ProgramTarget, clearColor != 0, clearColor != 0,
				clearColor ? *clearColor : video::SColor(0));
		return;
	}
	// The rest of the target may hold what was drawn through other viewports
	// of this frame: the clear keeps to this one.
	Driver->setRenderTarget(ProgramTarget, false, false);
	if (Driver->getDriverType() == video::EDT_OPENGL)
		LlvmpipeWorkaround::clear(*clearColor, &ViewPort, TargetHeight);
}

void CapturePass::restoreViewPort()
{
	// The engine's OpenGL driver sets OpenGL's viewport to the whole target
	// on a switch, but keeps its own record of the viewport, and sets none
	// that equals the record (nor an empty one): another first makes it set
	// this one.
	Driver->setViewPort(core::rect<s32>(0, 0, 1, 1));
	Driver->setViewPort(ViewPort);
}
