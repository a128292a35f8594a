#pragma once

#include <vector>

#include <irrlicht.h>

class ImposterManager;

//! A capture budget's record of its managers: who they are, how long each has waited, when each was last wanted.
/** A manager joins and gets a handle, a small number it gives back when it
leaves; a handle left by one is handed to the next to join. Frames are the
budget's, counted modulo 2^32: a wait is a run of consecutive frames with a
request in each, kept as a flag and the run's first frame, so that it stays
right across the wrap. */
class BudgetMembers
{
public:
	//! Adds a manager; returns its handle.
	irr::u32 join(ImposterManager* manager);

	//! Gives back a handle; the manager is no longer a member.
	void leave(irr::u32 member);

	//! The managers that are members now, in no particular order; none is null.
	/** A copy: a member may leave while the caller goes through them. */
	std::vector<ImposterManager*> getManagers() const;

	//! Members now.
	irr::u32 getCount() const { return Count; }

	//! One more than the largest handle given out so far.
	irr::u32 getHandles() const { return irr::u32(Members.size()); }

	//! The manager of a handle below getHandles(), or null when the handle is free.
	ImposterManager* getManager(irr::u32 member) const { return Members[member].Manager; }

	//! Notes a request in frame; returns the frames the member has asked in a row before this one.
	irr::u32 ask(irr::u32 member, irr::u32 frame);

	//! Ends the member's wait: its picture was taken, or is not needed.
	void stopWaiting(irr::u32 member);

	//! Notes that the member's picture was needed in frame: its node far and in view, or captured.
	void markWanted(irr::u32 member, irr::u32 frame);

	//! Notes that the member's manager judged its node in frame, wanted or not.
	void markUpdated(irr::u32 member, irr::u32 frame);

	//! Whether the member's picture is not needed lately: judged since, and not wanted for more than frames frames.
	/** A manager that was not updated since its picture was last wanted
	keeps it: nothing says it is not seen. */
	bool isUnwanted(irr::u32 member, irr::u32 frame, irr::u32 frames) const;

private:
	struct Member
	{
		ImposterManager* Manager = 0;
		bool Waiting = false;
		irr::u32 FirstAsked = 0;
		irr::u32 LastAsked = 0;
		irr::u32 LastWanted = 0;
		irr::u32 LastUpdated = 0;
		//! Whether LastUpdated is later than LastWanted.
		bool UpdatedSinceWanted = false;
	};

	std::vector<Member> Members;
	//! Handles given back, handed out again first.
	std::vector<irr::u32> Free;
	irr::u32 Count = 0;
};
