#pragma once

#include <irrlicht.h>

#include "PictureStore.h"

//! A lone manager's picture store: a square render target and a capture camera of its own.
/** The render target is "Imposter256RTT" while the driver has no texture of
that name; other managers' add a number (see the constructor). Both are made
at construction and removed, the camera from the scene and the texture from
the driver, when the store is deleted. */
class OwnRenderTarget : public PictureStore
{
public:
	//! Side of the square render target, texels.
	static constexpr irr::u32 Size = 256;

	//! Adds the capture camera, the user's staying active, and the render target.
	/** When the driver already holds a texture named "Imposter256RTT", the
	render target is "Imposter256RTT-N", N the driver's texture count, or a
	larger number when that name is taken too. Without render targets, or
	when the driver refuses this one, it logs one warning through the device's
	logger, and keeps no capture camera. */
	explicit OwnRenderTarget(irr::IrrlichtDevice* device);
	virtual ~OwnRenderTarget();

	OwnRenderTarget(const OwnRenderTarget&) = delete;
	OwnRenderTarget& operator=(const OwnRenderTarget&) = delete;

	virtual bool canCapture() const { return RenderTarget != 0; }
	virtual irr::scene::ICameraSceneNode* getCaptureCamera() const { return Camera; }
	//! The whole render target, whatever the size.
	virtual bool reserve(const irr::core::dimension2du&) { return RenderTarget != 0; }
	//! Size across, whatever the node's size: nothing larger or smaller to move to.
	virtual PictureTexels getTexels() const;
	virtual void release() {}
	virtual bool hasRoom() const { return RenderTarget != 0; }
	virtual void bind(irr::video::SColor background);
	virtual irr::video::ITexture* getTexture() const { return RenderTarget; }
	virtual irr::core::rectf getTextureRect() const { return irr::core::rectf(0.f, 0.f, 1.f, 1.f); }
	virtual ImposterPage* getPage() const { return 0; }

private:
	irr::video::IVideoDriver* Driver;
	//! Grabbed, and removed from the scene by the destructor.
	irr::scene::ICameraSceneNode* Camera;
	//! Grabbed, and removed from the driver by the destructor.
	irr::video::ITexture* RenderTarget;
};
