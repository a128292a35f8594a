#include "PictureRecord.h"

#include <cfloat>

#include "NodeView.h"

using namespace irr;

PictureRecord::PictureRecord() : Camera(0), InFront(false), Eye(0.f, 0.f, 0.f), Distance(0.f), Size(0.f)
{
}

PictureRecord::PictureRecord(const PictureRecord& other) : Camera(0)
{
	*this = other;
}

PictureRecord& PictureRecord::operator=(const PictureRecord& other)
{
	if (other.Camera)
		other.Camera->grab();
	if (Camera)
		Camera->drop();
	Camera = other.Camera;
	InFront = other.InFront;
	for (u32 i = 0; i < 8; ++i)
		Points[i] = other.Points[i];
	Eye = other.Eye;
	Distance = other.Distance;
	Size = other.Size;
	Texels = other.Texels;
	return *this;
}

PictureRecord::~PictureRecord()
{
	clear();
}

void PictureRecord::clear()
{
	if (Camera)
		Camera->drop();
	Camera = 0;
}

void PictureRecord::record(scene::ICameraSceneNode* camera, const core::matrix4& view,
		const core::vector3df& eye, const core::vector3df& quadPoint, const core::vector3df (&corners)[8],
		f32 screenSize, const PictureTexels& texels)
{
	camera->grab();
	clear();
	Camera = camera;
	// Seen from the eye, each box corner lies in the picture where the ray
	// to it crosses the quad's plane, square to the line of sight.
	const f32 quadDepth = NodeView::viewDepth(view, quadPoint);
	InFront = quadDepth > 0.f;
	for (u32 i = 0; i < 8; ++i)
	{
		const f32 depth = NodeView::viewDepth(view, corners[i]);
		InFront = InFront && depth > 0.f;
		Points[i] = InFront ? eye + (corners[i] - eye) * (quadDepth / depth) : eye;
	}
	Eye = eye;
	Distance = centre(corners).getDistanceFrom(eye);
	Size = screenSize;
	Texels = texels;
}

f32 PictureRecord::error(const core::matrix4& viewProjection, const core::dimension2du& screen,
		const core::vector3df& eye, const core::vector3df (&corners)[8], f32* size) const
{
	if (size)
		*size = 0.f;
	if (!Camera || !InFront)
		return NoPicture;
	// Parallax: where each corner is now against where the picture shows it.
	f32 parallax = 0.f;
	core::vector2df lo(FLT_MAX, FLT_MAX);
	core::vector2df hi(-FLT_MAX, -FLT_MAX);
	for (u32 i = 0; i < 8; ++i)
	{
		core::vector2df now;
		core::vector2df pictured;
		if (!NodeView::toScreen(viewProjection, screen, corners[i], now)
				|| !NodeView::toScreen(viewProjection, screen, Points[i], pictured))
			return NoPicture;
		parallax = core::max_(parallax, f32(now.getDistanceFrom(pictured)));
		lo.set(core::min_(lo.X, now.X), core::min_(lo.Y, now.Y));
		hi.set(core::max_(hi.X, now.X), core::max_(hi.Y, now.Y));
	}
	// The node's size on screen against the size it was pictured at, by the
	// change of distance alone, which turning leaves as it is.
	const f32 distance = centre(corners).getDistanceFrom(eye);
	if (!(distance > 0.f))
		return NoPicture;
	const f32 sizeChange = 0.5f * Size * core::abs_(Distance / distance - 1.f);
	// The picture's texels spread over the node's pixels now, however the
	// screen changed: blurred once stretched past the margin, when a larger
	// room would be sharper.
	const f32 sizeNow = core::max_(hi.X - lo.X, hi.Y - lo.Y);
	if (size)
		*size = sizeNow;
	f32 stretch = 0.f;
	if (Texels.Across < Texels.Most && sizeNow > Texels.Across * StretchMargin)
		stretch = 0.5f * (core::min_(sizeNow, Texels.Most) - Texels.Across);
	return core::max_(parallax, core::max_(sizeChange, stretch));
}

bool PictureRecord::summarise(const core::vector3df (&corners)[8], PictureSummary& summary) const
{
	if (!Camera || !InFront)
		return false;
	summary.Eye = Eye;
	summary.Centre = centre(corners);
	summary.Radius = 0.f;
	summary.Reach = 0.f;
	summary.Aside = 0.f;
	for (u32 i = 0; i < 8; ++i)
	{
		summary.Radius = core::max_(summary.Radius, f32(corners[i].getDistanceFrom(summary.Centre)),
				f32(Points[i].getDistanceFrom(summary.Centre)));
		const core::vector3df along = corners[i] - Points[i];
		const f32 reach = along.getLength();
		summary.Reach = core::max_(summary.Reach, reach);
		if (reach > 0.f)
			summary.Aside = core::max_(summary.Aside, f32(along.crossProduct(Eye - Points[i]).getLength() / reach));
	}
	summary.Distance = Distance;
	summary.Size = Size;
	summary.Texels = Texels;
	return true;
}

bool PictureRecord::isOversized(f32 size) const
{
	return Camera && Texels.Fewer > 0.f && size > 0.f && size * StretchMargin <= Texels.Fewer;
}

f32 PictureRecord::screenSize(const core::matrix4& viewProjection, const core::dimension2du& screen,
		const core::vector3df (&corners)[8])
{
	core::vector2df lo(FLT_MAX, FLT_MAX);
	core::vector2df hi(-FLT_MAX, -FLT_MAX);
	for (const core::vector3df& corner : corners)
	{
		core::vector2df point;
		if (!NodeView::toScreen(viewProjection, screen, corner, point))
			return 0.f;
		lo.set(core::min_(lo.X, point.X), core::min_(lo.Y, point.Y));
		hi.set(core::max_(hi.X, point.X), core::max_(hi.Y, point.Y));
	}
	return core::max_(hi.X - lo.X, hi.Y - lo.Y);
}

core::vector3df PictureRecord::centre(const core::vector3df (&corners)[8])
{
	core::vector3df sum(0.f);
	for (const core::vector3df& corner : corners)
		sum += corner;
	return sum * 0.125f;
}
