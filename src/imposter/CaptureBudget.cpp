#include "CaptureBudget.h"

#include <algorithm>
#include <chrono>

#include "CapturePass.h"
#include "ImposterManager.h"
#include "NodeView.h"

using namespace irr;

namespace
{

//! Milliseconds since start, by the steady clock.
f64 millisecondsSince(std::chrono::steady_clock::time_point start)
{
	return std::chrono::duration<f64, std::milli>(std::chrono::steady_clock::now() - start).count();
}

//! Whether one more capture fits within a frame's limits, after captures of its kind that took spent ms.
/** A capture's drawing may finish only at the batch's wait for the driver,
so the time spent so far is taken as at least what the captures so far
cost on average. The first capture always fits. */
bool roomForOne(u32 captures, f64 spent, f64 cost, f32 timeLimit, u32 captureLimit)
{
	if (captures == 0)
		return true;
	spent = core::max_(spent, f64(captures) * cost);
	return (captureLimit == 0 || captures < captureLimit) && (timeLimit <= 0.f || spent + cost <= timeLimit);
}

//! How many members ahead the pass asks for the nodes it will judge.
const u32 PrefetchAhead = 8;

} // end anonymous namespace

CaptureBudget::CaptureBudget()
	: Order(ECO_LARGEST_ERROR), ErrorThreshold(DefaultErrorThreshold), TimeLimit(DefaultTimeLimit),
	  CaptureLimit(0), Frame(0), Captured(0), FirstPictures(0), FirstPicturesOwed(0), Refused(0), UpdatesRun(0),
	  StartingUp(false), StartUpTime(0.f), StartUpCaptures(0), CaptureTime(0.0),
	  CaptureCost(0.0), RefreshedCamera(0), LightsFrame(~0u)
{
}

CaptureBudget::~CaptureBudget()
{
	detachMembers();
	if (RefreshedCamera)
		RefreshedCamera->drop();
}

void CaptureBudget::detachMembers()
{
	for (ImposterManager* manager : Members.getManagers())
		manager->leaveBudget();
	Queue.clear();
}

u32 CaptureBudget::join(ImposterManager* manager)
{
	// A manager asks at most once a frame: with room for every member, the
	// frames allocate nothing.
	const u32 member = Members.join(manager);
	Pass.resize(Members.getHandles());
	Pass.clear(member);
	if (Queue.capacity() < Members.getCount())
	{
		Queue.reserve(2 * Members.getCount());
		Drawn.reserve(2 * Members.getCount());
	}
	return member;
}

void CaptureBudget::leave(u32 member)
{
	withdraw(member);
	Pass.clear(member);
	Members.leave(member);
}

void CaptureBudget::withdraw(u32 member)
{
	Queue.erase(std::remove_if(Queue.begin(), Queue.end(), [member](const Request& r) { return r.Member == member; }),
			Queue.end());
}

void CaptureBudget::beginStartUp(f32 milliseconds, u32 capturesPerFrame)
{
	StartingUp = true;
	StartUpTime = milliseconds;
	StartUpCaptures = capturesPerFrame;
}

void CaptureBudget::beginFrame()
{
	++Frame;
	Queue.clear();
	Captured = 0;
	FirstPictures = 0;
	FirstPicturesOwed = 0;
	Refused = 0;
	CaptureTime = 0.0;
}

void CaptureBudget::updateManagers()
{
	UpdatesRun = 0;
	ImposterManager* any = 0;
	for (u32 member = 0; member < Members.getHandles() && !any; ++member)
		any = Members.getManager(member);
	if (!any)
		return;
	// The view every manager would judge by: the camera brought up to date once.
	scene::ICameraSceneNode* camera = any->SceneManager->getActiveCamera();
	if (camera)
		refreshCamera(camera);
	Pass.beginFrame(Order == ECO_LARGEST_ERROR ? camera : 0, any->viewPortSize(),
			any->SceneManager->getRootSceneNode(), ErrorThreshold, ImposterManager::FarDistance, Frame);
	for (u32 member = 0; member < Members.getHandles(); ++member)
	{
		Pass.prefetch(member + PrefetchAhead);
		ImposterManager* manager = Members.getManager(member);
		if (!manager)
			continue;
		const UpdatePass::E_JUDGEMENT judgement = Pass.judge(member);
		if (judgement == UpdatePass::EJ_UPDATE
				|| (judgement == UpdatePass::EJ_STEADY_BUT_LOOKS && !manager->staysSteady()))
		{
			manager->update();
			++UpdatesRun;
			continue;
		}
		// What the update would have noted, and nothing else.
		Members.markUpdated(member, Frame);
		if (judgement != UpdatePass::EJ_AWAY)
		{
			Members.markWanted(member, Frame);
			Members.stopWaiting(member);
		}
	}
}

void CaptureBudget::ask(ImposterManager* manager, u32 member, E_REQUEST kind, f32 priority)
{
	// Requests of consecutive frames add up to a wait, which the budget puts
	// first once it is long.
	const u32 framesWaited = Members.ask(member, Frame);
	Request request;
	request.Manager = manager;
	request.Member = member;
	switch (kind)
	{
	case ER_FIRST_PICTURE:
		request.Tier = 0;
		request.Priority = priority;
		break;
	case ER_ERROR:
		request.Tier = Order == ECO_LARGEST_ERROR && framesWaited >= MaxWaitFrames ? 1 : 2;
		request.Priority = request.Tier == 1 ? f32(framesWaited) : priority;
		break;
	case ER_LOOKS:
		request.Tier = 3;
		request.Priority = f32(framesWaited);
		break;
	case ER_SPARE:
		request.Tier = 4;
		request.Priority = f32(framesWaited);
		break;
	}
	request.Sequence = u32(Queue.size());
	Queue.push_back(request);
}

void CaptureBudget::refreshCamera(scene::ICameraSceneNode* camera)
{
	NodeView::placeNow(camera);
	if (camera == RefreshedCamera && camera->getAbsoluteTransformation() == RefreshedTransformation
			&& camera->getTarget() == RefreshedTarget && camera->getUpVector() == RefreshedUpVector
			&& camera->getProjectionMatrix() == RefreshedProjection
			&& camera->getViewMatrixAffector() == RefreshedAffector)
		return;
	camera->render();
	camera->grab();
	if (RefreshedCamera)
		RefreshedCamera->drop();
	RefreshedCamera = camera;
	RefreshedTransformation = camera->getAbsoluteTransformation();
	RefreshedTarget = camera->getTarget();
	RefreshedUpVector = camera->getUpVector();
	RefreshedProjection = camera->getProjectionMatrix();
	RefreshedAffector = camera->getViewMatrixAffector();
}

const SceneLights& CaptureBudget::getLights(scene::ISceneManager* smgr)
{
	// A walk over the whole scene: once a frame, for all the managers.
	if (LightsFrame != Frame)
		Lights.gather(smgr);
	LightsFrame = Frame;
	return Lights;
}

void CaptureBudget::captureQueued()
{
	Drawn.clear();
	Captured = 0;
	FirstPicturesOwed = 0;
	Refused = 0;
	CaptureTime = 0.0;
	if (Queue.empty())
	{
		StartingUp = false;
		return;
	}
	// std::sort, unlike std::stable_sort, allocates nothing; the sequence
	// number keeps equal requests in the order they came.
	std::sort(Queue.begin(), Queue.end(), [](const Request& a, const Request& b) {
		if (a.Tier != b.Tier)
			return a.Tier < b.Tier;
		if (a.Priority != b.Priority)
			return a.Priority > b.Priority;
		return a.Sequence < b.Sequence;
	});

	// One pass for the whole batch, with one return to the window; the
	// pictures are taken for the camera active now.
	CapturePass& pass = Queue.front().Manager->getCapturePass();
	const auto start = std::chrono::steady_clock::now();
	if (!pass.begin())
	{
		Refused = u32(Queue.size());
		oweFirstPictures(0);
		Queue.clear();
		return;
	}

	// First pictures stand in for meshes that would cost as much: they are
	// taken past both limits, and the limits count the retakes after them.
	// In a start-up the first pictures have limits of their own, and the
	// retakes theirs after them.
	u32 taken = 0;
	u32 limited = 0;
	bool limitingFirst = StartingUp;
	auto limitedStart = start;
	for (const Request& request : Queue)
	{
		const bool first = request.Tier == 0 && Order == ECO_LARGEST_ERROR;
		if (limitingFirst && !first)
		{
			limitingFirst = false;
			limited = 0;
		}
		if (!first || limitingFirst)
		{
			if (limited == 0)
				limitedStart = std::chrono::steady_clock::now();
			if (!roomForOne(limited, millisecondsSince(limitedStart), CaptureCost,
						limitingFirst ? StartUpTime : TimeLimit, limitingFirst ? StartUpCaptures : CaptureLimit))
				break;
			++limited;
		}
		++taken;
		FirstPictures += first ? 1 : 0;
		if (request.Manager->drawPicture(pass, true))
			Drawn.push_back(request.Manager);
	}
	Refused = u32(Queue.size()) - taken;
	Captured = taken;
	oweFirstPictures(taken);

	// Back to the window, cleared as the last picture's manager asks, then each picture shown.
	pass.end(Drawn.empty() ? Queue.front().Manager->getCaptureClearColor() : Drawn.back()->getCaptureClearColor());
	if (!Drawn.empty())
	{
		// On llvmpipe, the window's clears that reclaimed the scene slots are
		// waited for too: a scene that retakes the same pictures every few
		// frames otherwise draws its frames up to twice as slowly, in
		// stretches of many frames, while a wait costs a clear of the window.
		pass.finishQueuedWork();
		for (ImposterManager* manager : Drawn)
			manager->showPicture();
	}
	CaptureTime = millisecondsSince(start);
	if (!Drawn.empty())
	{
		// What a picture costs, its share of the batch's waits included;
		// refits that drew nothing cost next to nothing and do not count.
		const f64 cost = CaptureTime / f64(Drawn.size());
		CaptureCost = CaptureCost > 0.0 ? 0.75 * CaptureCost + 0.25 * cost : cost;
	}
	Drawn.clear();
	Queue.clear();
}

void CaptureBudget::oweFirstPictures(u32 taken)
{
	// Sorted, the first pictures lead the queue: the untaken ones follow the taken.
	FirstPicturesOwed = 0;
	for (u32 i = taken; i < u32(Queue.size()) && Queue[i].Tier == 0; ++i)
		++FirstPicturesOwed;
	if (FirstPicturesOwed == 0)
		StartingUp = false;
}
