/*
 * Keeps each manager in a slot whose index is its handle. Leaving empties the slot without
 * removing it, so the other handles stay valid, and joining refills emptied slots first.
 */
#include "BudgetMembers.h"

using namespace irr;

u32 BudgetMembers::join(ImposterManager* manager)
{
	++Count;
	Member member;
	member.Manager = manager;
	if (!Free.empty())
	{
		const u32 handle = Free.back();
		Free.pop_back();
		Members[handle] = member;
		return handle;
	}
	Members.push_back(member);
	return u32(Members.size() - 1);
}

void BudgetMembers::leave(u32 member)
{
	--Count;
	Members[member] = Member();
	Free.push_back(member);
}

std::vector<ImposterManager*> BudgetMembers::getManagers() const
{
	std::vector<ImposterManager*> managers;
	managers.reserve(Count);
	for (const Member& member : Members)
		if (member.Manager)
			managers.push_back(member.Manager);
	return managers;
}

u32 BudgetMembers::ask(u32 handle, u32 frame)
{
	Member& member = Members[handle];
	// A skipped frame starts a new wait: requests in frames 7, 8 and 9 return 0, 1 and 2, one in
	// frame 11 returns 0.
	if (!member.Waiting || member.LastAsked + 1 != frame)
		member.FirstAsked = frame;
	member.Waiting = true;
	member.LastAsked = frame;
	return frame - member.FirstAsked;
}

void BudgetMembers::stopWaiting(u32 handle)
{
	Members[handle].Waiting = false;
}

void BudgetMembers::markWanted(u32 handle, u32 frame)
{
	Members[handle].LastWanted = frame;
	Members[handle].UpdatedSinceWanted = false;
}

void BudgetMembers::markUpdated(u32 handle, u32 frame)
{
	Member& member = Members[handle];
	member.LastUpdated = frame;
	// Wanted and updated in one frame leaves this false, whichever order the marks came in.
	member.UpdatedSinceWanted = member.LastWanted != frame;
}

bool BudgetMembers::isUnwanted(u32 handle, u32 frame, u32 frames) const
{
	const Member& member = Members[handle];
	// Unsigned subtraction holds across the wrap: wanted in 4294967290, frame 10 is 16 later.
	return member.UpdatedSinceWanted && frame - member.LastWanted > frames;
}
