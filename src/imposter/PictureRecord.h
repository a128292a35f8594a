#pragma once

#include <irrlicht.h>

#include "PictureStore.h"

//! What bounds a picture's error from any eye: where it was taken from, and how far its points lie off its corners.
/** Each corner of the box and the point of the picture that shows it lie
Reach apart at most, both within Radius of Centre, on a line that passes
Aside from the capture's eye: on one ray from it (0) unless the node moved
since. Seen from another eye, the two of a pair then lie no farther apart
than the angle Reach times the eye's distance from the line, over the
square of its distance from the sphere (UpdatePass). */
struct PictureSummary
{
	irr::core::vector3df Eye;
	irr::core::vector3df Centre;
	irr::f32 Radius = 0.f;
	irr::f32 Reach = 0.f;
	irr::f32 Aside = 0.f;
	//! The centre's distance from the eye at the capture, and the node's size on screen then.
	irr::f32 Distance = 0.f;
	irr::f32 Size = 0.f;
	PictureTexels Texels;
};

//! What a picture of a node was taken from, and how wrong it looks from a camera now.
/** A picture shows the node's box as the eye saw it through the quad, at
the moment of the capture. Kept here: where the picture shows each of the
box's eight corners (on the quad, in world coordinates), the texels the
picture has and its store could give, and the camera it was taken for. A plain value: no driver, no scene; it holds a reference on the
camera, so that no other camera made later at the same address passes for
it. */
class PictureRecord
{
public:
	//! The error of a record without a picture, or one that cannot be measured: larger than any other.
	static constexpr irr::f32 NoPicture = 3.4e38f;

	//! A picture spread over this many pixels a texel, or squeezed, is due for another room.
	/** The margin keeps a node on the edge between two sizes from moving
	to and fro: a picture just taken lies a texel a pixel, or denser. */
	static constexpr irr::f32 StretchMargin = 1.1f;

	//! No picture.
	PictureRecord();
	PictureRecord(const PictureRecord& other);
	PictureRecord& operator=(const PictureRecord& other);
	~PictureRecord();

	//! Records a picture just taken through camera.
	/** \param screenSize The node's larger side on screen, in pixels.
	\param view The camera's view matrix at the capture.
	\param eye The camera's position.
	\param quadPoint A point of the quad, which lies at one depth along the line of sight.
	\param corners The box's corners where the node stood.
	\param texels The picture's texels, and what its store could give. */
	void record(irr::scene::ICameraSceneNode* camera, const irr::core::matrix4& view,
			const irr::core::vector3df& eye, const irr::core::vector3df& quadPoint,
			const irr::core::vector3df (&corners)[8], irr::f32 screenSize, const PictureTexels& texels);

	//! Forgets the picture and lets go of its camera.
	void clear();

	//! Whether a picture is recorded.
	bool exists() const { return Camera != 0; }

	//! The camera the picture was taken for, or null; held by the record.
	irr::scene::ICameraSceneNode* getCamera() const { return Camera; }

	//! How wrong the picture looks now, in pixels of a screen of that size.
	/** The largest of three: the farthest a corner of the box, where it
	stands now, lies on screen from where the picture shows it (the parallax
	of the eye's move, or the node's); half the change of the node's size on
	screen by the change of its distance from the eye, which moves the
	picture's texels off the pixels they were taken for; and the blur of a
	picture stretched: once
	the node's larger side on screen spans more than StretchMargin pixels a
	texel, and the store has larger rooms, half the pixels it spans beyond
	its texels (up to the largest room's). The size on screen is taken as
	the screen is now: a zoom, a larger viewport or another aspect count as
	a move nearer does. NoPicture without a picture, or when a corner was or
	is behind the eye.
	\param size If not null, set to the node's larger side on screen now,
	in pixels, which the error measures on its way; 0 when it cannot.
	\param viewProjection The camera's projection after its view: world to clip space. */
	irr::f32 error(const irr::core::matrix4& viewProjection, const irr::core::dimension2du& screen,
			const irr::core::vector3df& eye, const irr::core::vector3df (&corners)[8], irr::f32* size = 0) const;

	//! Whether a room of the next smaller size would hold the picture as sharp, StretchMargin to spare.
	/** A picture within the error threshold, so oversized, may move there
	when a frame has time: it is retaken at the lowest priority.
	\param size The node's larger side on screen now, pixels, as error() gives it. */
	bool isOversized(irr::f32 size) const;

	//! What bounds the error of the picture of a box with those corners, unmoved; false without a picture in front.
	bool summarise(const irr::core::vector3df (&corners)[8], PictureSummary& summary) const;

	//! Larger side, in pixels, of the screen rectangle around the corners; 0 when one is behind the eye.
	static irr::f32 screenSize(const irr::core::matrix4& viewProjection, const irr::core::dimension2du& screen,
			const irr::core::vector3df (&corners)[8]);

	//! The middle of a box given by its eight corners.
	static irr::core::vector3df centre(const irr::core::vector3df (&corners)[8]);

private:
	irr::scene::ICameraSceneNode* Camera;
	//! Whether every corner of the box lay in front of the eye at the capture.
	bool InFront;
	//! Where the picture shows the eight box corners: on the quad, in world coordinates.
	irr::core::vector3df Points[8];
	//! The eye at the capture.
	irr::core::vector3df Eye;
	//! The box centre's distance from the eye at the capture.
	irr::f32 Distance;
	//! The node's size on screen at the capture, pixels.
	irr::f32 Size;
	PictureTexels Texels;
};
