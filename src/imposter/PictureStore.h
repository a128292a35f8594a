#pragma once

#include <irrlicht.h>

class ImposterPage;

//! How many texels a picture has, and how many its store could give it instead.
/** All along the picture's larger side. */
struct PictureTexels
{
	//! The picture's own.
	irr::f32 Across = 0.f;
	//! The most any picture of the store has.
	irr::f32 Most = 0.f;
	//! The most a picture of the next smaller room has; 0 when there is none.
	irr::f32 Fewer = 0.f;
};

//! Where a manager keeps its picture: a render target of its own, or a tile of an atlas page.
/** The capture asks for room as large as the node is on screen, binds the
room to draw the picture into, and puts the texture and the part of it that
holds the picture on the imposter. Room is given back when the store is
deleted, or by release(). */
class PictureStore
{
public:
	virtual ~PictureStore() {}

	//! Whether pictures can be taken into this store at all.
	virtual bool canCapture() const = 0;

	//! The camera pictures into this store are taken through.
	virtual irr::scene::ICameraSceneNode* getCaptureCamera() const = 0;

	//! Room for a picture of a node that covers pixels on screen; the room held is kept when it fits.
	/** False when there is none. */
	virtual bool reserve(const irr::core::dimension2du& pixels) = 0;

	//! The texels of the picture the room holds, and of the store's other rooms.
	virtual PictureTexels getTexels() const = 0;

	//! Gives back the room held, if any.
	virtual void release() = 0;

	//! Whether room is held, for a picture to be drawn into or shown from.
	virtual bool hasRoom() const = 0;

	//! Makes the room the driver's target, its viewport the picture's part, that part cleared to background.
	virtual void bind(irr::video::SColor background) = 0;

	//! The texture holding the picture, or null without room.
	virtual irr::video::ITexture* getTexture() const = 0;

	//! Where the picture lies in getTexture(): u and v from its top left, 0 to 1.
	virtual irr::core::rectf getTextureRect() const = 0;

	//! The atlas page that draws the imposter with others, or null: the imposter draws itself.
	virtual ImposterPage* getPage() const = 0;
};
