#pragma once

#include <irrlicht.h>

class ImposterPage;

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

	//! Room for a picture size pixels across; the room held is kept when it fits. False when there is none.
	virtual bool reserve(irr::f32 size) = 0;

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
