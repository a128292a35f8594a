#include "UpdatePass.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "Imposter.h"
#include "NodeView.h"

using namespace irr;

namespace
{

//! How much a quantity the records compute may differ from the update's own, relatively.
const f32 Slack = 1e-3f;

//! Whether the view matrix turns and moves without stretching, and eye is its origin.
bool isRigid(const core::matrix4& view, const core::vector3df& eye)
{
	const core::vector3df rows[3] = { core::vector3df(view[0], view[4], view[8]),
		core::vector3df(view[1], view[5], view[9]), core::vector3df(view[2], view[6], view[10]) };
	for (u32 i = 0; i < 3; ++i)
	{
		if (!(core::abs_(rows[i].getLengthSQ() - 1.f) < 1e-4f))
			return false;
		if (!(core::abs_(rows[i].dotProduct(rows[(i + 1) % 3])) < 1e-4f))
			return false;
	}
	core::vector3df origin = eye;
	view.transformVect(origin);
	return origin.getLength() < 1e-5f * eye.getLength() + 1e-3f;
}

//! The larger focal length, in pixels, of a perspective projection with no skew; 0 for another.
f32 focalLength(const core::matrix4& projection, const core::dimension2du& screen)
{
	const f32 (&m)[16] = *reinterpret_cast<const f32(*)[16]>(projection.pointer());
	if (m[1] != 0.f || m[2] != 0.f || m[3] != 0.f || m[4] != 0.f || m[6] != 0.f || m[7] != 0.f || m[12] != 0.f
			|| m[13] != 0.f || m[15] != 0.f || !(m[11] > 0.f))
		return 0.f;
	return core::max_(core::abs_(m[0]) * 0.5f * f32(screen.Width), core::abs_(m[5]) * 0.5f * f32(screen.Height))
			/ m[11];
}

//! What a margin allows the view's move and turn, a hair less; negative for nothing.
/** The hair covers the rounding of the frame's view and of the tests that
the margin was taken from: a relative 10^-4 of the distance of the
judgement's farthest point, 10^-6 of the eye's distance from the world's
origin, which the planes' offsets round by, and the relative Slack. */
f32 allowanceOf(f32 margin, f32 lever, f32 eyeFromOrigin)
{
	const f32 allowance = margin * (1.f - Slack) - 1e-4f * lever - 1e-6f * eyeFromOrigin - Slack;
	return allowance > 0.f ? allowance : -1.f;
}

//! Where a view matrix's own eye stands: the point it takes to its origin.
core::vector3df viewOrigin(const core::matrix4& view)
{
	// The point is -R^T t, R's rows being (m[i], m[4 + i], m[8 + i]) and t (m[12], m[13], m[14]).
	core::vector3df origin;
	for (u32 i = 0; i < 3; ++i)
		origin -= core::vector3df(view[i], view[4 + i], view[8 + i]) * view[12 + i];
	return origin;
}

//! The number after number, never 0.
u32 nextNumber(u32 number)
{
	return number + 1 ? number + 1 : 1;
}

} // end anonymous namespace

void UpdatePass::resize(u32 count)
{
	if (Records.size() < count)
		Records.resize(count);
}

void UpdatePass::setSteady(u32 member, const Steady& steady)
{
	Record& record = Records[member];
	const scene::ISceneNode* node = steady.Node;
	record.IsSteady = true;
	record.HasPicture = steady.HasPicture;
	record.Node = node;
	record.Shown = steady.Shown;
	record.Camera = steady.Camera;
	record.NodeVisible = node->isVisible();
	record.ShownVisible = steady.Shown && steady.Shown->isVisible();
	record.ShownParent = steady.Shown ? steady.Shown->getParent() : 0;
	record.Transformation = node->getAbsoluteTransformation();
	record.Placement = NodePlacement::of(node);
	record.Box = node->getBoundingBox();
	const core::vector3df (&corners)[8] = *steady.Corners;
	record.Centre = PictureRecord::centre(corners);
	record.Radius = 0.f;
	for (const core::vector3df& corner : corners)
		record.Radius = core::max_(record.Radius, f32(corner.getDistanceFrom(record.Centre)));
	// A hair more, so that a corner's rounding keeps it inside.
	record.Radius = record.Radius * (1.f + Slack) + Slack;
	// Corner i has X at the maximum with bit 4, Z with bit 2, Y with bit 1.
	record.Corner = corners[0];
	record.Edges[0] = corners[4] - corners[0];
	record.Edges[1] = corners[1] - corners[0];
	record.Edges[2] = corners[2] - corners[0];
	record.Picture = steady.Picture;
	record.LooksEvery = steady.LooksEvery;
	record.JudgedView = 0;
	record.Allowance = -1.f;
}

void UpdatePass::beginFrame(const scene::ICameraSceneNode* camera, const core::dimension2du& screen,
		const scene::ISceneNode* root, f32 threshold, f32 farDistance, u32 frame)
{
	Camera = camera;
	Frame = frame;
	Root = root;
	Threshold = threshold;
	FarDistance = farDistance;
	HalfWidth = 0.5f * f32(screen.Width);
	HalfHeight = 0.5f * f32(screen.Height);
	Judging = false;
	Bounding = false;
	// The sums of moves and turns go on from the frame before's only if it judged.
	const ProjectionKey lastProjection = LastProjection;
	LastProjection = ProjectionKey();
	if (!camera || camera->isOrthogonal())
		return;
	Eye = camera->getAbsolutePosition();
	Position = NodeView::eyeNow(camera);
	Sight = camera->getTarget() - Eye;
	if (Sight.getLengthSQ() == 0.f)
		return;
	Sight.normalize();
	NearValue = camera->getNearValue();
	Frustum = *camera->getViewFrustum();
	Judging = true;

	const core::matrix4& view = camera->getViewMatrix();
	Axis.set(view[2], view[6], view[10]);
	ViewProjection = camera->getProjectionMatrix() * view;
	Focal = focalLength(camera->getProjectionMatrix(), screen);
	Bounding = Focal > 0.f && isRigid(view, Eye);
	const ViewKey key = makeKey();
	if (std::memcmp(&key, &LastKey, sizeof key) != 0)
	{
		LastKey = key;
		ViewNumber = nextNumber(ViewNumber);
	}
	addMotion(lastProjection);
}

template <u32 Count>
UpdatePass::Key<Count> UpdatePass::startKey() const
{
	Key<Count> key;
	std::memset(&key, 0, sizeof key);
	key.Camera = Camera;
	key.Judging = Judging;
	key.Bounding = Bounding;
	return key;
}

UpdatePass::ProjectionKey UpdatePass::makeProjectionKey() const
{
	ProjectionKey key = startKey<22>();
	std::memcpy(key.Values, Camera->getProjectionMatrix().pointer(), 16 * sizeof(f32));
	const f32 scalars[] = { HalfWidth, HalfHeight, NearValue, Threshold, FarDistance, Focal };
	std::memcpy(key.Values + 16, scalars, sizeof scalars);
	return key;
}

void UpdatePass::addMotion(const ProjectionKey& last)
{
	const core::matrix4& view = Camera->getViewMatrix();
	const f32 rotation[9] = { view[0], view[1], view[2], view[4], view[5], view[6], view[8], view[9], view[10] };
	const core::vector3df origin = viewOrigin(view);
	LastProjection = makeProjectionKey();
	if (std::memcmp(&LastProjection, &last, sizeof last) != 0)
	{
		ProjectionNumber = nextNumber(ProjectionNumber);
		Moved = 0.0;
		Turned = 0.0;
	}
	else
	{
		// The sums bound the move and turn between any two of their views:
		// neither a distance nor a matrix norm grows by more than its steps.
		// The view's own origin may stand a hair off the eye (a matrix
		// affector's shift), and moves with the view's planes.
		const f64 moved = core::max_(f64(Eye.getDistanceFrom(LastEye)), f64(Position.getDistanceFrom(LastPosition)));
		Moved += core::max_(moved, f64(origin.getDistanceFrom(LastOrigin)));
		f64 turn = 0.0;
		for (u32 i = 0; i < 9; ++i)
			turn += f64(rotation[i] - LastRotation[i]) * f64(rotation[i] - LastRotation[i]);
		Turned += core::max_(std::sqrt(turn), f64(Sight.getDistanceFrom(LastSight)));
	}
	LastEye = Eye;
	LastPosition = Position;
	LastSight = Sight;
	LastOrigin = origin;
	std::memcpy(LastRotation, rotation, sizeof rotation);
}

UpdatePass::ViewKey UpdatePass::makeKey() const
{
	ViewKey key = startKey<58>();
	f32* value = key.Values;
	const auto add = [&value](const f32* values, u32 count) {
		std::memcpy(value, values, count * sizeof(f32));
		value += count;
	};
	const f32 scalars[] = { NearValue, Threshold, FarDistance, Focal, HalfWidth, HalfHeight };
	add(&Eye.X, 3);
	add(&Position.X, 3);
	add(&Sight.X, 3);
	add(&Axis.X, 3);
	add(scalars, 6);
	add(ViewProjection.pointer(), 16);
	for (const core::plane3df& plane : Frustum.planes)
	{
		add(&plane.Normal.X, 3);
		add(&plane.D, 1);
	}
	return key;
}

void UpdatePass::prefetch(u32 member) const
{
	if (member >= Records.size() || !Records[member].IsSteady)
		return;
	// The lines the checks read, as the engine lays its nodes out: a node's
	// table of functions, transformations, parent, lists and flags in its
	// first four, a mesh node's mesh, which its box is read from, in its
	// eighth; an imposter's table, parent and flags. Parents are few, the
	// scene's root most often. A line that holds none of these costs a load.
	const char* node = reinterpret_cast<const char*>(Records[member].Node);
	for (u32 line : { 0, 1, 2, 3, 7 })
		__builtin_prefetch(node + 64 * line);
	if (const char* shown = reinterpret_cast<const char*>(Records[member].Shown))
		for (u32 line : { 0, 2, 3 })
			__builtin_prefetch(shown + 64 * line);
}

bool UpdatePass::isUnchanged(const Record& record) const
{
	const scene::ISceneNode* node = record.Node;
	// Bit for bit: a value rewritten equal counts as unchanged, any other not.
	// The same placement makes the update's own recomputation of the
	// absolute transformation the same.
	return std::memcmp(node->getAbsoluteTransformation().pointer(), record.Transformation.pointer(), 16 * sizeof(f32))
					== 0
			&& record.Placement.isOf(node) && node->isVisible() == record.NodeVisible && node->getAnimators().empty() && node->getChildren().empty()
			&& (!record.Shown
					|| (record.Shown->isVisible() == record.ShownVisible && record.Shown->getParent() == record.ShownParent))
			&& node->getBoundingBox() == record.Box && NodeView::isDrawnByScene(record.Placement.getParent(), Root);
}

UpdatePass::E_JUDGEMENT UpdatePass::judge(u32 member)
{
	Record& record = Records[member];
	if (!Judging || !record.IsSteady || record.Camera != Camera || !isUnchanged(record))
		return EJ_UPDATE;
	if (record.JudgedView != ViewNumber && !stillHolds(record))
	{
		record.Judged = judgeView(record);
		record.JudgedView = ViewNumber;
		record.JudgedProjection = ProjectionNumber;
		record.JudgedMoved = Moved;
		record.JudgedTurned = Turned;
	}
	if (record.Judged == EJ_STEADY && record.LooksEvery && (Frame + member) % record.LooksEvery == 0)
		return EJ_STEADY_BUT_LOOKS;
	return record.Judged;
}

bool UpdatePass::stillHolds(const Record& record) const
{
	return record.Allowance >= 0.f && record.JudgedProjection == ProjectionNumber
			&& (Moved - record.JudgedMoved) + (Turned - record.JudgedTurned) * f64(record.Lever) <= f64(record.Allowance);
}

UpdatePass::E_JUDGEMENT UpdatePass::judgeView(Record& record) const
{
	record.Allowance = -1.f;
	// Far as the update judges it: the node's origin from where the camera stands now.
	const f32 fromPosition = record.Node->getAbsolutePosition().getDistanceFrom(Position);
	if (!(fromPosition > FarDistance))
		return EJ_UPDATE;
	// The margins, which the view's move and turn eat into: a distance from
	// the eye, a plane or the near plane changes by M + T L at most.
	const f32 farMargin = fromPosition - FarDistance;
	f32 margin = farMargin;
	record.Lever = record.Centre.getDistanceFrom(Eye) + record.Radius;
	if (record.HasPicture)
		record.Lever = core::max_(record.Lever, f32(record.Picture.Centre.getDistanceFrom(Eye)) + record.Picture.Radius);

	// The view's planes face out of it: the sphere wholly beyond one is out of
	// view, wholly behind all of them in it; in between, the corners tell.
	// Each side's slack grows with the distance, by Slack at most as much.
	bool inside = true;
	for (u32 i = 0; i < scene::SViewFrustum::VF_PLANE_COUNT; ++i)
	{
		const core::plane3df& plane = Frustum.planes[i];
		const f32 distance = plane.Normal.dotProduct(record.Centre) + plane.D;
		const f32 slack = Slack * (core::abs_(distance) + record.Radius) + Slack;
		if (distance > record.Radius + slack)
		{
			if (Bounding)
				record.Allowance = allowanceOf(core::min_(farMargin, (distance - record.Radius - slack) / (1.f + Slack)),
						record.Lever, Eye.getLength());
			return EJ_AWAY;
		}
		inside = inside && distance < -record.Radius - slack;
		margin = core::min_(margin, (-distance - record.Radius - slack) / (1.f + Slack));
	}
	if (!inside)
	{
		const E_JUDGEMENT corners = cornersInView(record);
		if (corners != EJ_STEADY)
			return corners;
	}
	if (!record.HasPicture || !record.ShownVisible)
		return EJ_UPDATE;
	// Wholly beyond the near plane, as a picture needs.
	const f32 depth = (record.Centre - Eye).dotProduct(Sight);
	const f32 nearMargin = depth - record.Radius - (NearValue * (1.f + Slack) + Slack);
	if (!(nearMargin > 0.f))
		return EJ_UPDATE;
	if (!Bounding || !isRight(record, 0.f))
		return EJ_UPDATE;
	// Judged by the box's corners, the judgement holds for this view alone.
	if (!inside)
		return EJ_STEADY;
	// The picture's error most often allows less than the margins: the
	// first that it passes with of the margins' allowance (a twentieth of the
	// distance at most) and a quarter, a sixteenth and a sixty-fourth of it,
	// else none.
	f32 allowance = allowanceOf(core::min_(margin, nearMargin, 0.05f * record.Lever), record.Lever, Eye.getLength());
	for (u32 tries = 0; tries < 4 && allowance > 0.f; ++tries, allowance *= 0.25f)
		if (isRight(record, allowance))
		{
			record.Allowance = allowance;
			break;
		}
	return EJ_STEADY;
}

UpdatePass::E_JUDGEMENT UpdatePass::cornersInView(const Record& record) const
{
	// The engine's box culling: out of view when all eight corners lie
	// beyond one plane. Each corner's distance from a plane is corner 0's
	// plus its edges', each judged a hair either way.
	bool inView = true;
	for (u32 i = 0; i < scene::SViewFrustum::VF_PLANE_COUNT; ++i)
	{
		const core::plane3df& plane = Frustum.planes[i];
		const f32 base = plane.Normal.dotProduct(record.Corner) + plane.D;
		const f32 along[3] = { plane.Normal.dotProduct(record.Edges[0]), plane.Normal.dotProduct(record.Edges[1]),
			plane.Normal.dotProduct(record.Edges[2]) };
		const f32 slack = Slack * (core::abs_(base) + record.Radius) + Slack;
		u32 beyond = 0;
		u32 within = 0;
		for (u32 corner = 0; corner < 8; ++corner)
		{
			const f32 distance = base + ((corner & 4) ? along[0] : 0.f) + ((corner & 1) ? along[1] : 0.f)
					+ ((corner & 2) ? along[2] : 0.f);
			beyond += distance > slack ? 1 : 0;
			within += distance < -slack ? 1 : 0;
		}
		if (beyond == 8)
			return EJ_AWAY;
		inView = inView && within > 0;
	}
	return inView ? EJ_STEADY : EJ_UPDATE;
}

bool UpdatePass::isRight(const Record& record, f32 allowance) const
{
	// Every quantity at its worst for a view moved and turned by M + T L up
	// to the allowance: the eye moved by M <= allowance, the view's rotation
	// and line of sight turned by T <= allowance / Lever. With no allowance,
	// each is the view's own.
	const f32 moved = allowance;
	const f32 turned = allowance > 0.f ? allowance / record.Lever : 0.f;
	const PictureSummary& picture = record.Picture;
	const core::vector3df toCentre = picture.Centre - Eye;
	const f32 distance = toCentre.getLength();
	const f32 nearest = distance - moved;
	const f32 farthest = distance + moved;
	if (!(nearest > picture.Radius * (1.f + Slack)))
		return false;

	// Parallax: the angle between a corner and its point of the picture.
	const f32 gap = nearest - picture.Radius;
	const f32 sine = picture.Reach * (f32(Eye.getDistanceFrom(picture.Eye)) + moved + picture.Aside) / (gap * gap);
	if (!(sine < 0.5f))
		return false;
	// tan(asin(sine)), never less than the angle.
	const f32 angle = sine / std::sqrt(1.f - sine * sine);
	// The largest angle off the view's axis of any point of the sphere. The
	// direction to the centre turns by at most twice the move over the
	// distance, the axis by the turn.
	const f32 cosCentre = toCentre.dotProduct(Axis) / distance - (allowance > 0.f ? 2.f * moved / distance + turned : 0.f);
	const f32 sinRadius = picture.Radius / nearest;
	const f32 cosFarthest = cosCentre * std::sqrt(1.f - sinRadius * sinRadius)
			- std::sqrt(core::max_(0.f, 1.f - cosCentre * cosCentre)) * sinRadius;
	if (!(cosFarthest > 0.2f))
		return false;
	const f32 parallax = Focal * angle / (cosFarthest * cosFarthest);

	// The size's change by the distance's, exactly as the update takes it.
	const f32 sizeChange = 0.5f * picture.Size
			* core::max_(core::abs_(picture.Distance / nearest - 1.f), core::abs_(picture.Distance / farthest - 1.f));

	// The stretch and the oversize, by the size on screen, a hair either way.
	f32 size = 0.f;
	if (!sizeOnScreen(record, size))
		return false;
	f32 spread = 0.f;
	if (allowance > 0.f)
	{
		// The size is the largest of Focal (g(p) - g(q)) over two corners, g
		// being x / z or y / z in view space. The vector between them, at
		// most the box's diameter D long, turns by T D; every point between
		// them moves by the allowance, plus a hair for the rotation's
		// rounding, and stays deeper than z. With |grad g| <= (1 + t) / z and
		// |hess g| <= (1 + 2 t) / z^2, t the largest |x| / z, the difference
		// changes by at most D ((1 + t) T / z + (1 + 2 t) (shift + T D) / z^2).
		const f32 shift = moved * (1.f + Slack);
		const f32 z = (record.Centre - Eye).dotProduct(Axis) - record.Radius - shift;
		if (!(z > 0.f))
			return false;
		const f32 diameter = 2.f * record.Radius;
		const f32 t = (record.Lever + shift) / z;
		spread = Focal * diameter * ((1.f + t) * turned / z + (1.f + 2.f * t) * (shift + turned * diameter) / (z * z))
				+ Slack * size + Slack;
	}
	const f32 sizeHigh = (size + spread) * (1.f + Slack) + 0.01f;
	const f32 sizeLow = (size - spread) * (1.f - Slack) - 0.01f;
	const PictureTexels& texels = picture.Texels;
	f32 stretch = 0.f;
	if (texels.Across < texels.Most && sizeHigh > texels.Across * PictureRecord::StretchMargin)
		stretch = 0.5f * (core::min_(sizeHigh, texels.Most) - texels.Across);

	const f32 bound = core::max_(parallax, sizeChange, stretch);
	if (!(bound * (1.f + Slack) + Slack <= Threshold))
		return false;
	return !(texels.Fewer > 0.f) || sizeLow * PictureRecord::StretchMargin > texels.Fewer;
}

bool UpdatePass::sizeOnScreen(const Record& record, f32& size) const
{
	// The corners are corner 0 plus any of the three edges: the same sums in
	// clip space, four corners a vector. Corner i has X at the maximum with
	// bit 4, Y with bit 1, Z with bit 2.
	typedef f32 Lanes __attribute__((vector_size(16)));
	const f32* m = ViewProjection.pointer();
	const core::vector3df& c = record.Corner;
	const core::vector3df(&e)[3] = record.Edges;
	const Lanes withY = { 0.f, 1.f, 0.f, 1.f };
	const Lanes withZ = { 0.f, 0.f, 1.f, 1.f };
	Lanes lo[2];
	Lanes hi[2];
	for (u32 half = 0; half < 2; ++half)
	{
		// Corners 0 to 3 without the X edge, 4 to 7 with it.
		const f32 withX = f32(half);
		Lanes clip[3];
		for (u32 row = 0; row < 3; ++row)
		{
			// Rows x, y and w of the projection: entries 0, 1 and 3 of each column.
			const u32 r = row == 2 ? 3 : row;
			const f32 base = m[r] * c.X + m[4 + r] * c.Y + m[8 + r] * c.Z + (row == 2 ? m[15] : m[12 + r])
					+ withX * (m[r] * e[0].X + m[4 + r] * e[0].Y + m[8 + r] * e[0].Z);
			const f32 alongY = m[r] * e[1].X + m[4 + r] * e[1].Y + m[8 + r] * e[1].Z;
			const f32 alongZ = m[r] * e[2].X + m[4 + r] * e[2].Y + m[8 + r] * e[2].Z;
			clip[row] = base + withY * alongY + withZ * alongZ;
		}
		for (u32 i = 0; i < 4; ++i)
			if (!(clip[2][i] > 0.f))
				return false;
		const Lanes perW = 1.f / clip[2];
		lo[half] = clip[0] * perW;
		hi[half] = clip[1] * perW;
	}
	// From clip space to pixels: x grows right, y down.
	f32 minX = FLT_MAX;
	f32 maxX = -FLT_MAX;
	f32 minY = FLT_MAX;
	f32 maxY = -FLT_MAX;
	for (u32 half = 0; half < 2; ++half)
		for (u32 i = 0; i < 4; ++i)
		{
			minX = core::min_(minX, lo[half][i]);
			maxX = core::max_(maxX, lo[half][i]);
			minY = core::min_(minY, hi[half][i]);
			maxY = core::max_(maxY, hi[half][i]);
		}
	size = core::max_((maxX - minX) * HalfWidth, (maxY - minY) * HalfHeight);
	return true;
}
