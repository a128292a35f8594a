#pragma once

#include <irrlicht.h>

class ImposterPage;

//! A scene node that stands in for another node as one textured quad.
/** The quad is fitted so that, seen from the active camera, it covers
exactly the screen rectangle enclosing the tracked node's projected
bounding box (with its visible children, the box around them all), and it lies in one plane parallel to that camera's image
plane. Its texture, a picture of the tracked node taken from the same eye
through the quad (see ImposterManager), is set from outside; texels with
alpha 0 are not drawn, so only the node's silhouette shows. Seen from that
eye, the picture lies on the quad exactly, however the camera turns.

The imposter joins the tracked node's parent, hidden, with the tracked
node's id, but draws in world coordinates: the parent does not move it. It
neither grabs nor drops the tracked node, which must outlive it, nor the
texture it shows.

The quad is drawn only for the camera its picture was taken for
(setCamera): while another camera is the active one, as in a second view of
the frame drawn without a refit, the imposter has the scene draw the tracked
node itself in its place.

By itself it draws its quad with its own draw call. Given an ImposterPage
(setPage), whose texture holds its picture in one tile (setTextureRect), it
is one of the page's quads instead: the page culls and draws the quads of
all its imposters in one call, whether or not they are in the scene, and the
imposter's own registration draws nothing. An ImposterManager of an atlas
keeps its imposter out of the scene: its page alone draws it. */
class Imposter : public irr::scene::ISceneNode
{
public:
	//! Creates the imposter for a node and fits its quad once.
	/** \param node The node to stand in for; not null. It may stand anywhere:
	its bounding box is taken where the node stands, by the node's absolute
	transformation as the scene's last drawing (or the node's
	updateAbsolutePosition) left it.
	\param mgr The scene manager; its active camera is the one fitted to.
	\param inScene Whether it joins the scene beside the node, under the
	node's parent. An atlas's imposter stays out: taken out again, it would
	be looked for among all its siblings, one by one. */
	Imposter(irr::scene::ISceneNode* node, irr::scene::ISceneManager* mgr, bool inScene = true);

	//! Releases nothing but the node's own data.
	virtual ~Imposter();

	//! Shows or hides the quad; its page, if any, learns it at once.
	virtual void setVisible(bool isVisible);

	//! Registers the imposter for drawing while it is visible and has no page.
	/** While the active camera is not the one set by setCamera, the tracked
	node registers itself and its children instead, as if it were shown
	(registerNode). With a page, the page does either. */
	virtual void OnRegisterSceneNode();

	//! Has the scene draw the tracked node itself in this registration pass, in the imposter's place.
	/** For a view through another camera than the picture's. */
	void registerNode();

	//! Draws the quad: two triangles, both faces.
	virtual void render();

	//! Box around the four quad vertices, as the last fit left it.
	virtual const irr::core::aabbox3d<irr::f32>& getBoundingBox() const;

	//! The one material, whatever the index.
	virtual irr::video::SMaterial& getMaterial(irr::u32 i);

	//! Always 1.
	virtual irr::u32 getMaterialCount() const;

	//! Keeps the imposter at the world's origin, unturned, whatever its parent.
	/** The quad's vertices and its box are world positions: the parent's
	transformation must move neither the quad nor the box the engine culls. */
	virtual void updateAbsolutePosition();

	//! Middle of the quad, the mean of its four vertices, in world coordinates.
	/** With ViewWidth and ViewHeight it gives the window the picture is taken
	through: the quad, centred there, square to the line of sight. */
	irr::core::vector3df getCenter() const;

	//! Radius of the sphere around getCenter() that holds the quad: what a page culls.
	irr::f32 getRadius() const { return Radius; }

	//! The node the imposter stands in for.
	irr::scene::ISceneNode* getNode() const { return Node; }

	//! The camera the quad is drawn for, or null for any camera (the default).
	/** Not held: whoever sets it keeps it alive while it is set. */
	void setCamera(const irr::scene::ICameraSceneNode* camera);
	const irr::scene::ICameraSceneNode* getCamera() const { return Camera; }

	//! The rectangle the latest fit laid the quad over, pixels of the viewport it was fitted in.
	/** Whole pixels, edge to edge: a picture of as many texels lies on the
	quad a texel a pixel, each texel's centre on a pixel's. Empty until the
	first fit. */
	const irr::core::rect<irr::s32>& getScreenRect() const { return ScreenRect; }

	//! One corner of the quad: 0 bottom right, 1 top right, 2 top left, 3 bottom left.
	const irr::video::S3DVertex& getVertex(irr::u32 index) const;

	//! The page that culls and draws this imposter's quad with its others, or null to draw it alone (the default).
	/** Leaves the page it had, if another. Not held: the page must outlive
	the imposter, or be replaced first; deleted, the imposter leaves it. */
	void setPage(ImposterPage* page);
	ImposterPage* getPage() const { return Page; }

	//! Where the picture lies in the texture: u and v from its top left, 0 to 1.
	/** The whole texture (0, 0, 1, 1) unless set. */
	void setTextureRect(const irr::core::rectf& uv);

	//! The eight corners of what a picture of node holds, in world coordinates.
	/** The node's box where the node stands; with descendants in the
	picture (getPictured), the world box around the node's and theirs. A
	billboard's box is a cube as wide as its quad, which faces any camera.
	Corner i has X at the box's maximum when bit 4 is set, Z when bit 2, Y
	when bit 1. */
	static void getWorldCorners(const irr::scene::ISceneNode* node, irr::core::vector3df (&corners)[8]);

	//! Whether a descendant of the tracked node is drawn into its picture.
	/** A visible node, neither a camera, nor a light, nor an imposter. */
	static bool isPartOfPicture(const irr::scene::ISceneNode* node);

	//! What a picture of the tracked node draws for one of its descendants, or null.
	/** The descendant itself when isPartOfPicture; for a visible imposter,
	whose own manager stands it in for its node, that node, drawn as itself. */
	static irr::scene::ISceneNode* getPictured(irr::scene::ISceneNode* node);

	//! Refits the quad to the tracked node as the active camera sees it now.
	/** Places the four vertices on the view rays through the corners of the
	node's screen rectangle, in the plane parallel to the image plane through
	a pivot as deep as the box corner closest to the camera, then derives the
	centre, the box and the View values from them.
	Brings the active camera up to date first, as its render would (which also
	sets the driver's view and projection to it), so that a camera moved, or
	never drawn, since its last render is fitted where it stands. Needs the
	window as render target; the screen is the driver's current viewport. */
	void updateQuad();

	//! Near end of the picture's depth range at the last fit.
	/** The depth along the camera's line of sight (its view space's z) of the
	tracked node's box corner nearest in depth, less a hundredth of it, and
	never less than the camera's near value. */
	irr::f32 ViewNear;
	//! Far end of the picture's depth range: the depth of the farthest box corner, plus a hundredth.
	irr::f32 ViewFar;
	//! Length of the quad's bottom edge, from vertex 0 to vertex 3, in world units.
	irr::f32 ViewWidth;
	//! Length of the quad's right-hand edge, from vertex 0 to vertex 1, in world units.
	irr::f32 ViewHeight;

private:
	// The page keeps a copy of each of its quads, in one array, and tells
	// the imposter where: it writes nothing else of it.
	friend class ImposterPage;

	//! Has the page copy the quad again, after a change the page draws.
	void refreshPage();

	//! Point of the view ray through a screen point that lies at depth along the line of sight of view.
	irr::core::vector3df quadCorner(irr::s32 x, irr::s32 y, const irr::core::matrix4& view,
			irr::f32 depth) const;

	irr::video::S3DVertex Vertices[4];
	irr::video::SMaterial Material;
	//! The pivot of the next fit is found on the line of sight through it.
	irr::core::vector3df Center;
	irr::f32 Radius;
	irr::core::aabbox3d<irr::f32> Box;
	irr::core::rect<irr::s32> ScreenRect;
	irr::scene::ISceneNode* Node;
	ImposterPage* Page;
	//! Where the page keeps its copy of the quad.
	irr::u32 PageSlot;
	const irr::scene::ICameraSceneNode* Camera;
};
