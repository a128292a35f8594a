#include "Imposter.h"

using namespace irr;

Imposter::Imposter(scene::ISceneNode* node, scene::ISceneManager* mgr)
	: scene::ISceneNode(node->getParent(), mgr, node->getID()),
	  ViewNear(0.f), ViewFar(0.f), ViewWidth(0.f), ViewHeight(0.f),
	  Center(0.f, 0.f, 0.f), Box(-1.f, -1.f, -1.f, 1.f, 1.f, 1.f), Node(node)
{
	for (u32 i = 0; i < 4; ++i)
	{
		Vertices[i].Color.set(255, 255, 255, 255);
		Vertices[i].Normal.set(1.f, 1.f, 1.f);
	}
	// u runs left to right and v top to bottom across the screen rectangle,
	// as a render target's picture lies in its texture.
	Vertices[0].TCoords.set(1.f, 1.f);
	Vertices[1].TCoords.set(1.f, 0.f);
	Vertices[2].TCoords.set(0.f, 0.f);
	Vertices[3].TCoords.set(0.f, 1.f);

	updateQuad();

	Material.Lighting = false;
	Material.Wireframe = false;
	Material.BackfaceCulling = false;
	Material.MaterialType = video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF;

	// The vertices are world positions, whatever the parent's transformation.
	AbsoluteTransformation.makeIdentity();

	setVisible(false);
	setDebugDataVisible(scene::EDS_BBOX);
	Node->setDebugDataVisible(scene::EDS_BBOX);
}

Imposter::~Imposter()
{
}

void Imposter::OnRegisterSceneNode()
{
	if (IsVisible)
		SceneManager->registerNodeForRendering(this, scene::ESNRP_AUTOMATIC);

	ISceneNode::OnRegisterSceneNode();
}

void Imposter::updateAbsolutePosition()
{
	AbsoluteTransformation.makeIdentity();
}

void Imposter::render()
{
	static const u16 indices[] = { 0, 1, 2, 2, 3, 0 };
	video::IVideoDriver* driver = SceneManager->getVideoDriver();

	driver->setMaterial(Material);
	driver->setTransform(video::ETS_WORLD, AbsoluteTransformation);
	driver->drawIndexedTriangleList(Vertices, 4, indices, 2);
}

const core::aabbox3d<f32>& Imposter::getBoundingBox() const
{
	return Box;
}

video::SMaterial& Imposter::getMaterial(u32)
{
	return Material;
}

u32 Imposter::getMaterialCount() const
{
	return 1;
}

core::vector3df Imposter::getCenter() const
{
	return Center;
}

const video::S3DVertex& Imposter::getVertex(u32 index) const
{
	return Vertices[index];
}

void Imposter::updateQuad()
{
	// The box where the node stands: its corners taken to world coordinates
	// by the node's absolute transformation, position, turn, scale and parents.
	const core::aabbox3d<f32>& nodeBox = Node->getBoundingBox();
	const core::vector3df& lo = nodeBox.MinEdge;
	const core::vector3df& hi = nodeBox.MaxEdge;
	const core::matrix4& toWorld = Node->getAbsoluteTransformation();

	// Corner i has X at max when bit 4 is set, Z when bit 2, Y when bit 1.
	core::vector3df bboxVert[8];
	core::aabbox3d<f32> worldBox;
	for (u32 i = 0; i < 8; ++i)
	{
		bboxVert[i].set((i & 4) ? hi.X : lo.X, (i & 1) ? hi.Y : lo.Y, (i & 2) ? hi.Z : lo.Z);
		toWorld.transformVect(bboxVert[i]);
		if (i == 0)
			worldBox.reset(bboxVert[0]);
		else
			worldBox.addInternalPoint(bboxVert[i]);
	}

	// A camera rebuilds its position and matrices only when it renders, and
	// the projections below read them: bring them to where it stands now.
	scene::ICameraSceneNode* camera = SceneManager->getActiveCamera();
	camera->updateAbsolutePosition();
	camera->render();
	const core::vector3df camPos = camera->getAbsolutePosition();

	// Strictly nearer only: a tie keeps the lower corner, and a distance
	// that is not a number never compares less.
	core::position2d<s32> screenPos[8];
	core::vector3df nearest = bboxVert[0];
	for (u32 i = 0; i < 8; ++i)
	{
		screenPos[i] = SceneManager->getSceneCollisionManager()
				->getScreenCoordinatesFrom3DPosition(bboxVert[i], 0);
		if (bboxVert[i].getDistanceFromSQ(camPos) < nearest.getDistanceFromSQ(camPos))
			nearest = bboxVert[i];
	}

	// Smallest rectangle holding the eight points, deliberately not clipped
	// to the window: the quad must cover the whole box even off-screen.
	s32 minX = screenPos[0].X;
	s32 maxX = minX;
	s32 minY = screenPos[0].Y;
	s32 maxY = minY;
	for (u32 i = 1; i < 8; ++i)
	{
		if (screenPos[i].X < minX)
			minX = screenPos[i].X;
		else if (screenPos[i].X > maxX)
			maxX = screenPos[i].X;
		if (screenPos[i].Y < minY)
			minY = screenPos[i].Y;
		else if (screenPos[i].Y > maxY)
			maxY = screenPos[i].Y;
	}

	// Pivot: on the line of sight through the previous centre, as deep as the
	// nearest corner. Reusing the previous centre keeps successive fits steady.
	const core::position2d<s32> test = SceneManager->getSceneCollisionManager()
			->getScreenCoordinatesFrom3DPosition(Center, 0);
	Center = SceneManager->getSceneCollisionManager()
			->getRayFromScreenCoordinates(test, 0).getClosestPoint(nearest);

	// Each vertex is the foot of the perpendicular from the pivot onto the
	// ray through its corner of the rectangle, so the quad faces the camera.
	Vertices[0].Pos = quadCorner(maxX, maxY);
	Vertices[2].Pos = quadCorner(minX, minY);
	Vertices[1].Pos = quadCorner(maxX, minY);
	Vertices[3].Pos = quadCorner(minX, maxY);

	Center = (Vertices[0].Pos + Vertices[1].Pos + Vertices[2].Pos + Vertices[3].Pos) * 0.25f;
	ViewHeight = (Vertices[1].Pos - Vertices[0].Pos).getLength();
	ViewWidth = (Vertices[3].Pos - Vertices[0].Pos).getLength();

	// The diagonal of the world box around the corners: no line of sight
	// crosses a turned box deeper than that.
	const f32 diagonal = worldBox.MaxEdge.getDistanceFrom(worldBox.MinEdge);
	const core::vector3df distance = Center - camPos;
	ViewNear = distance.getLength();
	ViewFar = ViewNear + diagonal;

	Box.reset(Vertices[0].Pos);
	Box.addInternalPoint(Vertices[1].Pos);
	Box.addInternalPoint(Vertices[2].Pos);
	Box.addInternalPoint(Vertices[3].Pos);
}

core::vector3df Imposter::quadCorner(s32 x, s32 y) const
{
	return SceneManager->getSceneCollisionManager()
			->getRayFromScreenCoordinates(core::position2d<s32>(x, y), 0)
			.getClosestPoint(Center);
}
