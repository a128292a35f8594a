#include "Imposter.h"

#include <cfloat>

#include "ImposterPage.h"
#include "NodeView.h"

using namespace irr;

namespace
{

//! How far the picture's depth range reaches beyond the box's corners, as a share of their depth.
const f32 DepthMargin = 0.01f;

} // end anonymous namespace

Imposter::Imposter(scene::ISceneNode* node, scene::ISceneManager* mgr, bool inScene)
	: scene::ISceneNode(inScene ? node->getParent() : 0, mgr, node->getID()),
	  ViewNear(0.f), ViewFar(0.f), ViewWidth(0.f), ViewHeight(0.f),
	  Center(0.f, 0.f, 0.f), Radius(0.f), Box(-1.f, -1.f, -1.f, 1.f, 1.f, 1.f),
	  ScreenRect(0, 0, 0, 0), Node(node), Page(0), PageSlot(0), Camera(0)
{
	for (u32 i = 0; i < 4; ++i)
	{
		Vertices[i].Color.set(255, 255, 255, 255);
		Vertices[i].Normal.set(1.f, 1.f, 1.f);
	}
	setTextureRect(core::rectf(0.f, 0.f, 1.f, 1.f));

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
	setPage(0);
}

void Imposter::OnRegisterSceneNode()
{
	// With a page, the page culls and draws the quad, or has the node drawn.
	if (IsVisible && !Page)
	{
		if (Camera && SceneManager->getActiveCamera() != Camera)
			registerNode();
		else
			SceneManager->registerNodeForRendering(this, scene::ESNRP_AUTOMATIC);
	}
	ISceneNode::OnRegisterSceneNode();
}

void Imposter::registerNode()
{
	// A view of another camera: the picture is not its, the node is.
	Node->setVisible(true);
	Node->OnRegisterSceneNode();
	Node->setVisible(false);
}

void Imposter::setPage(ImposterPage* page)
{
	if (page == Page)
		return;
	if (Page)
		Page->leave(PageSlot);
	Page = page;
	if (Page)
		Page->join(this);
}

void Imposter::setVisible(bool isVisible)
{
	// A manager hides its imposter in every near frame: the page copies the
	// quad again only when the flag changes.
	const bool changed = isVisible != IsVisible;
	ISceneNode::setVisible(isVisible);
	if (changed)
		refreshPage();
}

void Imposter::setCamera(const scene::ICameraSceneNode* camera)
{
	Camera = camera;
	refreshPage();
}

void Imposter::refreshPage()
{
	if (Page)
		Page->refresh(PageSlot);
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

void Imposter::setTextureRect(const core::rectf& uv)
{
	// u runs left to right and v top to bottom across the screen rectangle,
	// as a render target's picture lies in its texture.
	Vertices[0].TCoords.set(uv.LowerRightCorner.X, uv.LowerRightCorner.Y);
	Vertices[1].TCoords.set(uv.LowerRightCorner.X, uv.UpperLeftCorner.Y);
	Vertices[2].TCoords.set(uv.UpperLeftCorner.X, uv.UpperLeftCorner.Y);
	Vertices[3].TCoords.set(uv.UpperLeftCorner.X, uv.LowerRightCorner.Y);
	refreshPage();
}

core::vector3df Imposter::getCenter() const
{
	return Center;
}

const video::S3DVertex& Imposter::getVertex(u32 index) const
{
	return Vertices[index];
}

bool Imposter::isPartOfPicture(const scene::ISceneNode* node)
{
	// A camera's box is its view volume and a light draws nothing; another
	// node's imposter is a quad in world coordinates, drawn for it.
	const scene::ESCENE_NODE_TYPE type = node->getType();
	return node->isVisible() && type != scene::ESNT_CAMERA && type != scene::ESNT_CAMERA_FPS
			&& type != scene::ESNT_CAMERA_MAYA && type != scene::ESNT_LIGHT
			&& !dynamic_cast<const Imposter*>(node);
}

scene::ISceneNode* Imposter::getPictured(scene::ISceneNode* node)
{
	if (isPartOfPicture(node))
		return node;
	const Imposter* imposter = dynamic_cast<const Imposter*>(node);
	return imposter && imposter->isVisible() ? imposter->Node : 0;
}

namespace
{

//! The pixel edge nearest to where a world point lands in a viewport of that size, from its top left.
/** As the scene collision manager's screen coordinates through the
viewport, (-10000, -10000) behind the eye, but with the viewport's size
halved in floats: the engine halves it in integers, which puts an odd-sized
viewport's rectangle up to half a pixel off the rays quadCorner solves. */
core::position2d<s32> toPixel(const core::matrix4& viewProjection, const core::dimension2du& viewPort,
		const core::vector3df& point)
{
	core::vector2df pixel;
	if (!NodeView::toScreen(viewProjection, viewPort, point, pixel))
		return core::position2d<s32>(-10000, -10000);
	return core::position2d<s32>(core::round32(pixel.X), core::round32(pixel.Y));
}

//! A box's corners: corner i has X at max when bit 4 is set, Z when bit 2, Y when bit 1.
void boxCornersInOrder(const core::aabbox3df& box, core::vector3df (&corners)[8])
{
	for (u32 i = 0; i < 8; ++i)
		corners[i].set((i & 4) ? box.MaxEdge.X : box.MinEdge.X, (i & 1) ? box.MaxEdge.Y : box.MinEdge.Y,
				(i & 2) ? box.MaxEdge.Z : box.MinEdge.Z);
}

//! The box a node draws within, in its own coordinates.
/** A billboard turns to face any camera, and the engine's box for it is
smaller than its quad: the box that holds the quad in every turn is a cube
as wide as the quad's larger side. */
core::aabbox3df drawnBox(const scene::ISceneNode* node)
{
	// The type first: a cast for every node of every frame would cost more.
	const scene::ESCENE_NODE_TYPE type = node->getType();
	const scene::IBillboardSceneNode* billboard = type == scene::ESNT_BILLBOARD || type == scene::ESNT_TEXT
			? dynamic_cast<const scene::IBillboardSceneNode*>(node) : 0;
	if (!billboard)
		return node->getBoundingBox();
	const core::dimension2df& size = billboard->getSize();
	const f32 half = 0.5f * core::max_(size.Width, size.Height);
	return core::aabbox3df(-half, -half, -half, half, half, half);
}

//! Grows box by the boxes of node's descendants that a picture holds, where they stand.
void addDescendants(const scene::ISceneNode* node, core::aabbox3df& box)
{
	for (scene::ISceneNode* descendant : node->getChildren())
	{
		const scene::ISceneNode* child = Imposter::getPictured(descendant);
		if (!child)
			continue;
		core::vector3df edges[8];
		drawnBox(child).getEdges(edges);
		for (core::vector3df& edge : edges)
		{
			child->getAbsoluteTransformation().transformVect(edge);
			box.addInternalPoint(edge);
		}
		addDescendants(child, box);
	}
}

} // end anonymous namespace

void Imposter::getWorldCorners(const scene::ISceneNode* node, core::vector3df (&corners)[8])
{
	// The node's box where it stands: its corners taken to world coordinates
	// by its absolute transformation, position, turn, scale and parents.
	const core::aabbox3d<f32> nodeBox = drawnBox(node);
	const core::matrix4& toWorld = node->getAbsoluteTransformation();
	boxCornersInOrder(nodeBox, corners);
	for (core::vector3df& corner : corners)
		toWorld.transformVect(corner);

	// With children in the picture, the world box around it and them.
	bool children = false;
	for (scene::ISceneNode* child : node->getChildren())
		children = children || getPictured(child);
	if (!children)
		return;
	core::aabbox3df world(corners[0]);
	for (u32 i = 1; i < 8; ++i)
		world.addInternalPoint(corners[i]);
	addDescendants(node, world);
	boxCornersInOrder(world, corners);
}

void Imposter::updateQuad()
{
	core::vector3df bboxVert[8];
	getWorldCorners(Node, bboxVert);

	// A camera rebuilds its position and matrices only when it renders, and
	// the projections below read them: bring them to where it stands now.
	scene::ICameraSceneNode* camera = SceneManager->getActiveCamera();
	NodeView::placeNow(camera);
	camera->render();
	const core::vector3df camPos = camera->getAbsolutePosition();

	// Strictly nearer only: a tie keeps the lower corner, and a distance
	// that is not a number never compares less.
	core::position2d<s32> screenPos[8];
	core::vector3df nearest = bboxVert[0];
	const core::matrix4 viewProjection = camera->getProjectionMatrix() * camera->getViewMatrix();
	const core::rect<s32>& viewPort = SceneManager->getVideoDriver()->getViewPort();
	const core::dimension2du viewSize(u32(viewPort.getWidth()), u32(viewPort.getHeight()));
	for (u32 i = 0; i < 8; ++i)
	{
		screenPos[i] = toPixel(viewProjection, viewSize, bboxVert[i]);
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
			->getScreenCoordinatesFrom3DPosition(Center, 0, true);
	Center = SceneManager->getSceneCollisionManager()
			->getRayFromScreenCoordinates(test, 0).getClosestPoint(nearest);

	// The quad lies in the plane through the pivot parallel to the image
	// plane, each vertex where the view ray through its corner of the
	// rectangle meets it. One plane takes the picture without the bend two
	// triangles at an angle give it, and a picture taken from this eye through
	// the quad then lies on it exactly, however the camera turns.
	const core::matrix4& view = camera->getViewMatrix();
	const f32 depth = NodeView::viewDepth(view, Center);
	ScreenRect = core::rect<s32>(minX, minY, maxX, maxY);
	Vertices[0].Pos = quadCorner(maxX, maxY, view, depth);
	Vertices[2].Pos = quadCorner(minX, minY, view, depth);
	Vertices[1].Pos = quadCorner(maxX, minY, view, depth);
	Vertices[3].Pos = quadCorner(minX, maxY, view, depth);

	Center = (Vertices[0].Pos + Vertices[1].Pos + Vertices[2].Pos + Vertices[3].Pos) * 0.25f;
	Radius = 0.f;
	for (const video::S3DVertex& vertex : Vertices)
		Radius = core::max_(Radius, vertex.Pos.getDistanceFrom(Center));
	ViewHeight = (Vertices[1].Pos - Vertices[0].Pos).getLength();
	ViewWidth = (Vertices[3].Pos - Vertices[0].Pos).getLength();

	// The depth range of the picture: the box's corners along the line of
	// sight, a hair beyond them either way, so that the render target's
	// 16-bit depth buffer spans the node alone; never nearer than the camera's
	// own near plane, which cuts the user's view there too.
	f32 nearestDepth = NodeView::viewDepth(view, bboxVert[0]);
	f32 farthestDepth = nearestDepth;
	for (u32 i = 1; i < 8; ++i)
	{
		const f32 cornerDepth = NodeView::viewDepth(view, bboxVert[i]);
		nearestDepth = core::min_(nearestDepth, cornerDepth);
		farthestDepth = core::max_(farthestDepth, cornerDepth);
	}
	ViewNear = core::max_(nearestDepth * (1.f - DepthMargin), camera->getNearValue());
	ViewFar = farthestDepth * (1.f + DepthMargin);

	Box.reset(Vertices[0].Pos);
	Box.addInternalPoint(Vertices[1].Pos);
	Box.addInternalPoint(Vertices[2].Pos);
	Box.addInternalPoint(Vertices[3].Pos);
	refreshPage();
}

core::vector3df Imposter::quadCorner(s32 x, s32 y, const core::matrix4& view, f32 depth) const
{
	// The point of the view ray through the screen point, from the eye to the
	// far plane, at that depth, or at the end it is clamped to. Solved from
	// the camera's projection itself: a ray built from the frustum's far
	// corners is a tenth of a pixel off at a far value of 300000, and the
	// quad must lie on whole pixels for a picture to lie on them texel for
	// texel.
	const scene::ICameraSceneNode* camera = SceneManager->getActiveCamera();
	const core::rect<s32>& viewPort = SceneManager->getVideoDriver()->getViewPort();
	const f32 nx = 2.f * f32(x) / f32(core::max_(viewPort.getWidth(), 1)) - 1.f;
	const f32 ny = 1.f - 2.f * f32(y) / f32(core::max_(viewPort.getHeight(), 1));
	// clip = (x, y, d, 1) * projection, row vectors; x and y such that
	// clip.x = nx clip.w and clip.y = ny clip.w. The far plane is the
	// projection's own, clip.z = clip.w, which a projection matrix the
	// program set need not share with the camera's far value.
	const core::matrix4& m = camera->getProjectionMatrix();
	const f32 farDen = m[10] - m[11];
	const f32 far = farDen != 0.f ? (m[15] - m[14]) / farDen : 0.f;
	const f32 d = core::clamp(depth, 0.f, far > 0.f ? far : FLT_MAX);
	const f32 a11 = m[0] - nx * m[3];
	const f32 a12 = m[4] - nx * m[7];
	const f32 b1 = nx * (m[11] * d + m[15]) - (m[8] * d + m[12]);
	const f32 a21 = m[1] - ny * m[3];
	const f32 a22 = m[5] - ny * m[7];
	const f32 b2 = ny * (m[11] * d + m[15]) - (m[9] * d + m[13]);
	const f32 det = a11 * a22 - a12 * a21;
	core::matrix4 toWorld;
	view.getInverse(toWorld);
	core::vector3df point(0.f, 0.f, 0.f);
	if (core::abs_(det) > 0.f)
		point.set((b1 * a22 - a12 * b2) / det, (a11 * b2 - b1 * a21) / det, d);
	toWorld.transformVect(point);
	return point;
}
