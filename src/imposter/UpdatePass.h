#pragma once

#include <vector>

#include <irrlicht.h>

#include "NodePlacement.h"
#include "PictureRecord.h"

class Imposter;

//! Which of a budget's managers a frame can pass over: one pass over flat records, a cheap test each.
/** Most of a large scene's managers find, frame after frame, that nothing
is to be done: a far node out of view, or one whose picture is shown and
still right. A manager whose update found so leaves a record here
(setSteady): its node's transformation, box and flags, its box's corners
and sphere, and what bounds its picture's error (PictureSummary). Each
frame CaptureBudget::updateManagers judges every member by its record
(judge), and runs the manager's update only where the record cannot say
for sure that the update would change nothing. Any other call that
changes a manager's state drops its record (clear). Under the view of the
frame before, bit for bit, a node that stands as its record has it is
judged as it was then: a still camera costs the node's reads and its
looks' checks alone. A moving camera's judgement holds as long as the view
has moved and turned less than the judgement's margins allow (below).

A record says nothing to do when all of these hold:
- the active camera is the one of the record, and its projection a
  perspective one;
- the node is where, and as, it was: the same absolute transformation,
  position, rotation and scale, parent and parent's transformation (which
  the update, hiding the node, makes its absolute one of), box, flags, no
  animator and no child, and its imposter's flag and parent as they were;
- it is still far, and wholly beyond the near plane;
- its box lies out of view, as the engine's box culling judges it (by its
  sphere, or else by its corners, a hair either way), or in view with a
  picture shown; then the picture's error is within the threshold by a
  bound, and it is not oversized. In the frames its update would compare
  the node's looks (LooksEvery), the budget has the manager compare them.

The error's bound holds for any eye, turn, field of view, viewport and place
on screen. A corner and the point of the picture that shows it lie within
the sphere of radius Radius, on a line that passes Aside from the
capture's eye, at most Reach apart; from an eye E at distance d from the
sphere's centre, the angle between them is at most
asin(Reach (|E - Eye| + Aside) / (d - Radius)^2). A perspective projection
spreads an angle over at most its focal length in pixels over cos^2 of the
angle off its axis, the largest of the sphere's. The size on screen, which
the stretch and the oversize are judged by, is that of the eight corners
projected, a hair either way. Within a relative 10^-3 of the threshold, or
where the bound is undefined, the manager's own update decides.

A judgement holds while the view only moves and turns. Between two views of
the same projection, screen and thresholds, whose rotations differ by a
matrix of norm T and whose eyes lie M apart, a point at distance L from the
first eye moves by at most M + T L in view space: so do its distances from
the view's planes and its depth. Each frame adds its eye's move (or its view
matrix's origin's, if larger) and its turn (the rotation's change, by its
Frobenius norm, or the line of sight's, if larger) to a running sum. A
judgement records the sums, the distance L of its farthest point, and its
allowance: the least of its margins (far distance, planes, near plane), or
less, the first of it, a quarter, a sixteenth and a sixty-fourth for which
the picture's error, its size on screen and its stretch, each taken at its
worst for such a move, pass as they passed. While the sums have grown by no
more than the allowance, M + T L, the judgement stands. One decided by the
box's corners, or in a view that is not rigid, has no allowance. */
class UpdatePass
{
public:
	//! What a manager's update found, when it found nothing to do.
	struct Steady
	{
		const irr::scene::ISceneNode* Node = 0;
		//! Null before the node's first picture.
		const Imposter* Shown = 0;
		const irr::scene::ICameraSceneNode* Camera = 0;
		//! The corners of what a picture of the node holds now.
		const irr::core::vector3df (*Corners)[8] = 0;
		//! Whether a picture is shown, and what bounds its error.
		bool HasPicture = false;
		PictureSummary Picture;
		//! The update compares the node's looks in frames whose number plus
		//! the member's is a multiple of this; never when 0.
		irr::u32 LooksEvery = 0;
	};

	//! What judge found for a member this frame.
	enum E_JUDGEMENT
	{
		//! Its manager's update decides.
		EJ_UPDATE,
		//! Far, out of view: nothing to do.
		EJ_AWAY,
		//! Far, in view, its picture right: nothing to do but to say it is wanted.
		EJ_STEADY,
		//! As EJ_STEADY, in a frame its update compares the node's looks: so
		//! only while they are unchanged.
		EJ_STEADY_BUT_LOOKS
	};

	//! Room for records of members up to count.
	void resize(irr::u32 count);

	//! Keeps what the member's update found, when it found nothing to do.
	void setSteady(irr::u32 member, const Steady& steady);

	//! Forgets the member's record: its manager's update decides from now on.
	void clear(irr::u32 member) { Records[member].IsSteady = false; }

	//! Takes the frame's view: the camera's matrices, up to date, and the screen they are in.
	/** \param threshold The budget's error threshold, pixels.
	\param farDistance Beyond it a node is far.
	\param frame The budget's frame number, which the looks' checks are staggered by. */
	void beginFrame(const irr::scene::ICameraSceneNode* camera, const irr::core::dimension2du& screen,
			const irr::scene::ISceneNode* root, irr::f32 threshold, irr::f32 farDistance, irr::u32 frame);

	//! What the member's record says for this frame.
	/** Under the view of the frame before, bit for bit, a node that stands as
	its record has it is judged as it was then, without a test of its own. */
	E_JUDGEMENT judge(irr::u32 member);

	//! Starts loading what judging the member will read of its node and imposter.
	/** Nodes are scattered in memory: asked for a few members ahead, their
	reads overlap, where one after the other each waits for memory. */
	void prefetch(irr::u32 member) const;

private:
	struct Record
	{
		bool IsSteady = false;
		bool HasPicture = false;
		bool NodeVisible = false;
		bool ShownVisible = false;
		irr::u32 LooksEvery = 0;
		//! What the view of number JudgedView found, the looks aside; 0 for none yet.
		irr::u32 JudgedView = 0;
		E_JUDGEMENT Judged = EJ_UPDATE;
		//! The projection's number and the sums of moves and turns at that judgement.
		irr::u32 JudgedProjection = 0;
		irr::f64 JudgedMoved = 0.0;
		irr::f64 JudgedTurned = 0.0;
		//! The judgement's farthest point's distance from the eye, and how far the view may move and turn.
		irr::f32 Lever = 0.f;
		irr::f32 Allowance = -1.f;
		const irr::scene::ISceneNode* Node = 0;
		const Imposter* Shown = 0;
		//! The imposter's parent, which its update keeps the node's (none in an atlas).
		const irr::scene::ISceneNode* ShownParent = 0;
		const irr::scene::ICameraSceneNode* Camera = 0;
		irr::core::matrix4 Transformation;
		//! What the update, hiding the node, makes that transformation of, and the node's parent.
		NodePlacement Placement;
		irr::core::aabbox3df Box;
		//! The sphere around the box's corners.
		irr::core::vector3df Centre;
		irr::f32 Radius = 0.f;
		//! The box: corner 0 and its edges along X, Y and Z, as Imposter::getWorldCorners gives them.
		irr::core::vector3df Corner;
		irr::core::vector3df Edges[3];
		PictureSummary Picture;
	};

	//! Whether the node stands as the record has it.
	bool isUnchanged(const Record& record) const;
	//! What the view says of a node that stands as its record has it, the looks aside.
	/** Sets the record's Lever, and its Allowance: negative for none. */
	E_JUDGEMENT judgeView(Record& record) const;
	//! Whether the view has moved and turned since the record's judgement within its allowance.
	bool stillHolds(const Record& record) const;
	//! By the box's corners: EJ_AWAY out of view, EJ_STEADY in view, EJ_UPDATE when too near to tell.
	E_JUDGEMENT cornersInView(const Record& record) const;
	//! Whether the picture's error is within the threshold, and its size not oversized, for sure.
	/** \param allowance For any view that has moved and turned since this one
	by M + T L at most this, L the record's Lever: whether it is so from all of them. */
	bool isRight(const Record& record, irr::f32 allowance) const;
	//! The larger side of the corners' rectangle on screen; false when one is behind the eye.
	bool sizeOnScreen(const Record& record, irr::f32& size) const;

	//! Values of the frame's view, compared bit for bit with the frame
	//! before's: no padding, zeros where a view has no value.
	template <irr::u32 Count>
	struct Key
	{
		const void* Camera;
		irr::u32 Judging;
		irr::u32 Bounding;
		irr::f32 Values[Count];
	};
	//! All that judgeView reads of the view.
	typedef Key<58> ViewKey;
	//! All of the view but where the camera stands and how it is turned: its projection, screen and thresholds.
	typedef Key<22> ProjectionKey;
	//! A key of the camera and flags, its values zeros.
	template <irr::u32 Count>
	Key<Count> startKey() const;
	//! The keys, made of the fields below once beginFrame has set them.
	ViewKey makeKey() const;
	ProjectionKey makeProjectionKey() const;
	//! Adds the view's move and turn since the frame before to Moved and Turned, or starts them anew.
	/** \param last The frame before's projection key; zeros if it judged nothing. */
	void addMotion(const ProjectionKey& last);

	std::vector<Record> Records;
	ViewKey LastKey = {};
	ProjectionKey LastProjection = {};
	//! Counts the projections that differ from the frame before's; never 0.
	irr::u32 ProjectionNumber = 1;
	//! The sums of the eye's moves and the view's turns since the projection began.
	irr::f64 Moved = 0.0;
	irr::f64 Turned = 0.0;
	//! The frame before's eye, place, view's origin and rotation, which the sums grow from.
	irr::core::vector3df LastEye;
	irr::core::vector3df LastOrigin;
	irr::core::vector3df LastPosition;
	irr::core::vector3df LastSight;
	irr::f32 LastRotation[9] = {};
	//! Counts the views that differ from the frame before's; never 0.
	irr::u32 ViewNumber = 1;
	const irr::scene::ICameraSceneNode* Camera = 0;
	const irr::scene::ISceneNode* Root = 0;
	//! Whether the view is one the records can judge at all, and the error's bound used.
	bool Judging = false;
	bool Bounding = false;
	//! The camera's absolute position, which the picture's error is measured from, and where it
	//! stands now, which far and near are judged by (NodeView::isFarther).
	irr::core::vector3df Eye;
	irr::core::vector3df Position;
	//! Towards the target, which the near plane is judged along (NodeView::canBePictured), and
	//! the view's own axis, which the projection's angles are measured from.
	irr::core::vector3df Sight;
	irr::core::vector3df Axis;
	irr::f32 NearValue = 0.f;
	irr::u32 Frame = 0;
	irr::f32 Threshold = 0.f;
	irr::f32 FarDistance = 0.f;
	//! The largest of the projection's focal lengths, pixels.
	irr::f32 Focal = 0.f;
	irr::core::matrix4 ViewProjection;
	//! Half the screen's width and height, pixels.
	irr::f32 HalfWidth = 0.f;
	irr::f32 HalfHeight = 0.f;
	irr::scene::SViewFrustum Frustum;
};
