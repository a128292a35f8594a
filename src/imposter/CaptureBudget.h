#pragma once

#include <vector>

#include <irrlicht.h>

#include "BudgetMembers.h"
#include "SceneLights.h"
#include "UpdatePass.h"

class ImposterManager;

//! Which pictures the imposter managers of one scene take in a frame, and how many.
/** A capture renders its node once more, so a scene of many managers cannot
retake every picture every frame. Give every manager of the scene the same
budget instead; call beginFrame() once a frame before their updates, and
captureQueued() after them, before the scene is drawn:

	CaptureBudget budget;                      // pictures by error, 4 ms of captures a frame
	ImposterManager* manager = new ImposterManager(device, &budget);
	...
	driver->beginScene(true, true, clearColor);
	budget.beginFrame();
	budget.updateManagers();                   // each one's update(), in one pass: mesh or imposter; asks for a picture
	budget.captureQueued();                    // takes this frame's pictures
	smgr->drawAll();

With a budget, a manager whose node is far and in view asks for a picture in
its update, and captureQueued() takes them, in this order
(ECO_LARGEST_ERROR, the default):

- First pictures: a far node in view with no picture to show (none yet, its
  last capture failed, or the camera was near) is captured in this frame,
  past every limit, so that no far node in view is drawn as its mesh after
  the frame it came into view. Its capture costs about what drawing its mesh
  in that frame would have cost.
- Pictures whose error (ImposterManager::getPictureError) is above the
  threshold and that have asked for MaxWaitFrames frames or more in a row,
  the longest waiting first: none starves.
- The other pictures above the threshold, the largest error first. A picture
  within the threshold is not retaken: a camera that stands still takes none.
- Pictures in place whose node's looks changed (ImposterManager::setLooksWatch),
  the longest waiting first: a scene that keeps changing, a sun turning over
  a city, has its pictures retaken in turn with the time the errors leave,
  and a moving camera keeps its silhouettes first.
- Last, pictures within the threshold held in a larger tile of an atlas than
  they need (PictureRecord::isOversized): moved to a smaller tile when a
  frame has time.

The limits are for the retakes, after the first pictures, which count
against neither (outside a start-up, below). A retake starts only while the frame's retakes, with it,
are expected to stay within the time limit: by a steady clock (never the
engine's timer, which a program may stop), and by the average cost of the
latest captures, since a capture's drawing may end only at the batch's wait
for the driver. The first retake asked for is always taken. An optional
count limit caps them too. All of a
frame's captures are drawn in one batch, with one return to the window, as
ImposterManager::refreshImposter makes one.

A large scene's first frame would take every first picture at once: 7,700
of the city of 10,000 on a software rasteriser, some 20 s of a frame with
nothing shown. beginStartUp() takes them over as many frames as they need
instead, within limits of their own (StartUpTimeLimit milliseconds of
captures a frame by default, and an optional count), the retakes after them
as before. A frame of the start-up owes the first pictures it left untaken
(getFirstPicturesOwed), which their managers ask for again in the next
frame; meanwhile their nodes are drawn as their meshes, so a program that
shows its progress instead draws no scene until isStartingUp() is false:

	budget.beginStartUp();
	while (device->run())
	{
		driver->beginScene(true, true, clearColor);
		budget.beginFrame();
		budget.updateManagers();
		budget.captureQueued();
		if (budget.isStartingUp())
			drawProgress(budget.getFirstPicturesOwed());
		else
			smgr->drawAll();
		driver->endScene();
	}

The start-up ends by itself after the first frame that owes none: from then
on a node that comes into view gets its first picture in that frame again.
The camera should stand still meanwhile, as it does while no drawAll runs
its animators: pictures taken for one view are retaken for another.

ECO_OLDEST_FIRST is the fixed refresh of a lone manager, shared: a manager
asks once ImposterManager::RefreshInterval has passed since its last picture
began, the oldest pictures go first, and a first picture waits its turn like
any other. With a count limit of one and no time limit, a lone manager then
captures in the same frames as it would without a budget.

The budget allocates only when managers join it (one queue entry each), and
holds no reference on them: a manager leaves its budget when it is deleted.
A budget deleted first detaches the managers left: they go on alone, each
with the fixed refresh (an atlas's, without a render target of their own,
then show their nodes as themselves). A budget serves the managers of one
scene. */
class CaptureBudget
{
public:
	//! In which order, and on what grounds, pictures are retaken.
	enum E_CAPTURE_ORDER
	{
		//! By how wrong a picture looks, within a time budget; first pictures at once.
		ECO_LARGEST_ERROR,
		//! By age, every RefreshInterval: the fixed refresh of a lone manager.
		ECO_OLDEST_FIRST
	};

	//! Default error threshold, in pixels of the current view.
	/** The error is that of the box's corners, the node's extremes: its
	silhouette moves less. At 2 pixels the city of 400 buildings flown past
	at the camera's own speed keeps an IoU of about 0.98 against its meshes
	in every frame, and asks about one picture a frame; at 1 pixel it asks
	more than a time limit of a few milliseconds takes, the pictures fall
	behind, and the IoU ends lower. */
	static constexpr irr::f32 DefaultErrorThreshold = 2.f;

	//! Default time limit of a frame's captures, in milliseconds.
	/** A quarter of a 60 Hz frame: one capture of the demo's building a
	frame on a software rasteriser, where one costs 4 to 7 ms, which keeps up
	with a city of 400 flown past at the camera's speed and keeps its frames
	within twice their median; tens of captures on a GPU. */
	static constexpr irr::f32 DefaultTimeLimit = 4.f;

	//! Default time limit of a start-up frame's first pictures, in milliseconds.
	/** Long enough that the captures, not the frame around them, take most
	of a start-up (about 90 pictures of the demo's building a frame on a
	software rasteriser), short enough that the window answers and shows its
	progress a few times a second. */
	static constexpr irr::f32 StartUpTimeLimit = 250.f;

	//! A picture above the threshold that has asked this many frames in a row goes before the others.
	/** Those that have waited as long go one after the other, the longest
	first: a picture waits at most this many frames, and one more for each
	other picture that has waited as long. */
	static constexpr irr::u32 MaxWaitFrames = 30;

	//! Pictures by error, DefaultErrorThreshold, DefaultTimeLimit, no count limit.
	CaptureBudget();

	//! Detaches the managers left. An ImposterAtlas is a capture budget too.
	virtual ~CaptureBudget();

	CaptureBudget(const CaptureBudget&) = delete;
	CaptureBudget& operator=(const CaptureBudget&) = delete;

	//! Sets the order; the limits and the threshold stay as they are.
	void setOrder(E_CAPTURE_ORDER order) { Order = order; }
	E_CAPTURE_ORDER getOrder() const { return Order; }

	//! Pictures whose error is at most this many pixels are not retaken.
	void setErrorThreshold(irr::f32 pixels) { ErrorThreshold = pixels; }
	irr::f32 getErrorThreshold() const { return ErrorThreshold; }

	//! Retakes stop before they would take longer than this in a frame; 0 or less: no limit.
	void setTimeLimit(irr::f32 milliseconds) { TimeLimit = milliseconds; }
	irr::f32 getTimeLimit() const { return TimeLimit; }

	//! At most this many retakes a frame, first pictures not counted; 0: no limit.
	void setCaptureLimit(irr::u32 capturesPerFrame) { CaptureLimit = capturesPerFrame; }
	irr::u32 getCaptureLimit() const { return CaptureLimit; }

	//! Takes the first pictures of the frames to come within limits, until a frame owes none.
	/** For a large scene's start: see the class. Off by default, in which
	every first picture is taken in the frame that asks for it.
	\param milliseconds Time limit of a frame's first pictures, by the steady clock; 0 or less: none.
	\param capturesPerFrame At most this many first pictures a frame; 0: no count limit.
	With neither limit, the next frame takes them all and ends the start-up. */
	void beginStartUp(irr::f32 milliseconds = StartUpTimeLimit, irr::u32 capturesPerFrame = 0);

	//! Whether a start-up is under way: from beginStartUp to the end of the first frame that owes no first picture.
	bool isStartingUp() const { return StartingUp; }

	//! Starts a frame: forgets the last one's requests.
	void beginFrame();

	//! Updates every member manager for this frame in one pass, as each one's update() would.
	/** Instead of calling update() on each, between beginFrame() and
	captureQueued(). A manager whose last update found nothing to do, its
	node far and out of view or its picture right, is judged by the record it
	left (UpdatePass): a few tests on flat arrays, and its update runs only
	where the record cannot say for sure that it would change nothing. In the
	city of 4000 it takes about a third of what the updates took, the looks'
	digest one frame in four included. In ECO_OLDEST_FIRST every update runs. */
	void updateManagers();

	//! Of the last updateManagers(), the members whose updates ran.
	irr::u32 getUpdatesRun() const { return UpdatesRun; }

	//! Takes this frame's pictures; after every manager's update, before drawAll.
	void captureQueued();

	//! Captures made in this frame's captureQueued(), first pictures and failed refits included.
	irr::u32 getCapturesThisFrame() const { return Captured; }

	//! Of those, the first pictures.
	irr::u32 getFirstPicturesThisFrame() const { return FirstPictures; }

	//! First pictures asked for in this frame and left untaken: in a start-up, those after its limits.
	/** Their managers ask again in the next frame. None outside a start-up,
	unless the frame could take no picture at all (no active camera). */
	irr::u32 getFirstPicturesOwed() const { return FirstPicturesOwed; }

	//! Milliseconds this frame's captures took, by the steady clock.
	irr::f64 getCaptureTimeThisFrame() const { return CaptureTime; }

	//! What a capture has cost lately, on average, in milliseconds; 0 before the first.
	irr::f64 getCaptureCost() const { return CaptureCost; }

	//! Requests of this frame left without a picture.
	irr::u32 getRefusedThisFrame() const { return Refused; }

	//! Frames begun so far.
	irr::u32 getFrame() const { return Frame; }

protected:
	//! Detaches every member manager: each goes on without a budget.
	void detachMembers();

	//! The members' waits and when each was last wanted, which the managers note.
	const BudgetMembers& getMembers() const { return Members; }

private:
	// The managers' side of the budget: joining, asking, noting their waits.
	// Not for users, who only set the limits and run the frame's two calls;
	// the manager is the one class that calls these, hence the friend.
	friend class ImposterManager;

	//! Called by a manager as it is made: returns its handle among the members.
	irr::u32 join(ImposterManager* manager);

	//! Called by a manager as it goes away, or is detached.
	void leave(irr::u32 member);

	//! Takes back a member's request of this frame, as its node or camera changes.
	void withdraw(irr::u32 member);

	//! What a manager asks a picture for, which sets where it goes in the order.
	enum E_REQUEST
	{
		//! The node is drawn as its mesh until it has one.
		ER_FIRST_PICTURE,
		//! The picture's error is above the threshold, or it is due by age.
		ER_ERROR,
		//! The picture is in place, but its node's looks changed.
		ER_LOOKS,
		//! The picture is right, in a larger tile than it needs.
		ER_SPARE
	};

	//! Called by a manager's update: it wants a picture this frame.
	/** \param priority Within ER_ERROR, the larger first: the error in pixels, or the age in ms;
	the others go by the frames they waited, or the order they came in. */
	void ask(ImposterManager* manager, irr::u32 member, E_REQUEST request, irr::f32 priority);

	//! Counts the first pictures of the sorted queue after its taken requests; ends a start-up that owes none.
	void oweFirstPictures(irr::u32 taken);

	//! The members' waits and when each was last wanted, which the managers note.
	BudgetMembers& editMembers() { return Members; }

	//! The records of the managers whose update found nothing to do, which they leave and drop.
	UpdatePass& editPass() { return Pass; }

	//! Brings the camera's position and matrices up to date, as its render would, for the managers.
	/** Renders it only when what its view and frustum are built from changed
	since the last call: a frame's managers, one after the other, rebuild
	it once. Holds a reference on the camera it last rendered, so that
	another made at its address is not taken for it. */
	void refreshCamera(irr::scene::ICameraSceneNode* camera);

	//! The scene's lights of this frame, gathered at the first call of the frame.
	/** The managers compare their nodes' looks with them (NodeLooks). */
	const SceneLights& getLights(irr::scene::ISceneManager* smgr);

	//! A manager's request for this frame's captures.
	struct Request
	{
		ImposterManager* Manager;
		irr::u32 Member;
		//! 0: a first picture; 1: an error that waited MaxWaitFrames; 2: the other errors; 3: looks changed;
		//! 4: a spare one, for a smaller tile.
		irr::u32 Tier;
		//! Within a tier, the larger first: frames waited, error in pixels, or age in ms.
		irr::f32 Priority;
		//! The order the requests came in, which breaks ties.
		irr::u32 Sequence;
	};

	E_CAPTURE_ORDER Order;
	irr::f32 ErrorThreshold;
	irr::f32 TimeLimit;
	irr::u32 CaptureLimit;
	irr::u32 Frame;
	irr::u32 Captured;
	irr::u32 FirstPictures;
	irr::u32 FirstPicturesOwed;
	irr::u32 Refused;
	irr::u32 UpdatesRun;
	//! A start-up under way, and its limits of a frame's first pictures.
	bool StartingUp;
	irr::f32 StartUpTime;
	irr::u32 StartUpCaptures;
	irr::f64 CaptureTime;
	//! A moving average of the ms a capture takes, its batch's wait for the driver included.
	irr::f64 CaptureCost;
	BudgetMembers Members;
	UpdatePass Pass;
	std::vector<Request> Queue;
	//! The managers whose pictures this frame's batch drew, to show once it is done.
	std::vector<ImposterManager*> Drawn;
	//! The camera refreshCamera last rendered, held, and what it was built from then.
	irr::scene::ICameraSceneNode* RefreshedCamera;
	irr::core::matrix4 RefreshedTransformation;
	irr::core::matrix4 RefreshedProjection;
	irr::core::matrix4 RefreshedAffector;
	irr::core::vector3df RefreshedTarget;
	irr::core::vector3df RefreshedUpVector;
	SceneLights Lights;
	//! The frame Lights were gathered in; a frame before the first until then.
	irr::u32 LightsFrame;
};
