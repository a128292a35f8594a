// The imposter-demo program itself, started as a child process and seen and driven from outside through X.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// Xlib's type Mask would clash with the pixel mask of the readback helpers,
// and its macro Status with any name of ours.
#define Mask XMask
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Mask
#undef Status

#include <irrlicht.h>

#include "DemoScene.h"
#include "Readback.h"
#include "TestDevice.h"

extern char** environ;

using namespace irr;
namespace fs = std::filesystem;

namespace
{

using Clock = std::chrono::steady_clock;

const char* const DemoProgram = IMPOSTER_DEMO;
const char* const CityProgram = IMPOSTER_CITY;
//! The module that keeps the driver loaded, after the sanitizer's runtime in a sanitized build.
const char* const DemoPreload = IMPOSTER_PRELOAD;

// Liveness bounds, not performance checks: generous for a loaded machine.
const u32 WindowTimeoutMs = 10000;
const u32 RedrawTimeoutMs = 5000;
const u32 ExitTimeoutMs = 10000;
const u32 FailureExitTimeoutMs = 10000;
const u32 ToolTimeoutMs = 5000;

// Frames with a capture in them are cleared to this instead of the clear colour.
const video::SColor CaptureBlue(0, 0, 0, 255);

// The engine draws a node's bounding box in pure white; the mesh has no colour near it.
bool isBoxWhite(video::SColor c)
{
	return c.getRed() >= 250 && c.getGreen() >= 250 && c.getBlue() >= 250;
}

bool isBackground(video::SColor c)
{
	return nearColor(c, DemoClearColor, 2) || nearColor(c, CaptureBlue, 2);
}

u32 millisecondsSince(Clock::time_point start)
{
	return (u32)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

void sleepMs(u32 ms)
{
	std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string readFile(const fs::path& path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

//! A fresh directory, removed with everything in it at the end of the test.
class TempDir
{
public:
	TempDir()
	{
		std::string pattern = (fs::temp_directory_path() / "demo-program-XXXXXX").string();
		if (mkdtemp(pattern.data()))
			Path = pattern;
	}
	~TempDir()
	{
		std::error_code error;
		if (!Path.empty())
			fs::remove_all(Path, error);
	}
	const fs::path& path() const { return Path; }

private:
	fs::path Path;
};

//! A program run as a child process, its output in files; killed if still running at the end.
class ChildProcess
{
public:
	~ChildProcess()
	{
		if (isRunning())
		{
			kill(Pid, SIGKILL);
			waitpid(Pid, &WaitStatus, 0);
		}
	}

	//! Starts argv[0] in workDir with stdout and stderr going to files in logDir.
	/** Without display the child's environment has no DISPLAY. */
	bool start(const std::vector<std::string>& argv, const fs::path& workDir,
			const fs::path& logDir, bool display = true)
	{
		StdoutFile = logDir / (fs::path(argv[0]).filename().string() + ".stdout");
		StderrFile = logDir / (fs::path(argv[0]).filename().string() + ".stderr");

		// Everything the child needs is built before the fork: after it, only
		// async-signal-safe calls.
		std::vector<char*> args;
		for (const std::string& arg : argv)
			args.push_back(const_cast<char*>(arg.c_str()));
		args.push_back(nullptr);
		std::vector<char*> env;
		// Ahead of the inherited ones: the first of a name counts.
		for (const std::string& var : ExtraEnvironment)
			env.push_back(const_cast<char*>(var.c_str()));
		for (char** var = environ; *var; ++var)
			if (display || std::strncmp(*var, "DISPLAY=", 8) != 0)
				env.push_back(*var);
		env.push_back(nullptr);
		const std::string dir = workDir.string();
		const int out = open(StdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
		const int err = open(StderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
		if (out < 0 || err < 0)
			return false;

		Pid = fork();
		if (Pid == 0)
		{
			if (chdir(dir.c_str()) != 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
				_exit(126);
			execvpe(args[0], args.data(), env.data()); // tools are found on the PATH
			_exit(127);
		}
		close(out);
		close(err);
		Exited = false;
		return Pid > 0;
	}

	//! Adds NAME=value to the environment of the child started next, over an inherited one.
	void addEnvironment(const std::string& variable) { ExtraEnvironment.push_back(variable); }

	//! Waits at most timeoutMs for the child to end; true when it has.
	bool waitForExit(u32 timeoutMs)
	{
		const Clock::time_point start = Clock::now();
		while (isRunning())
		{
			if (millisecondsSince(start) >= timeoutMs)
				return false;
			sleepMs(5);
		}
		return Pid > 0;
	}

	bool isRunning()
	{
		if (Pid <= 0 || Exited)
			return false;
		if (waitpid(Pid, &WaitStatus, WNOHANG) == Pid)
			Exited = true;
		return !Exited;
	}

	//! The wait status once the child has ended.
	int status() const { return WaitStatus; }

	std::string standardError() const { return readFile(StderrFile); }

	//! Both outputs, for the message of a failing check.
	std::string output() const
	{
		return "stdout:\n" + readFile(StdoutFile) + "stderr:\n" + readFile(StderrFile);
	}

private:
	pid_t Pid = -1;
	int WaitStatus = 0;
	bool Exited = false;
	std::vector<std::string> ExtraEnvironment;
	fs::path StdoutFile;
	fs::path StderrFile;
};

//! Starts the demo in workDir as a user would, but with Mesa's driver module kept loaded to its exit.
/** In a sanitized build, what the driver module's globals held would
otherwise look leaked at the exit (see DriverModule.h), and the leak check
could not tell the demo's own leaks from them. */
bool startDemoProgram(ChildProcess& demo, const fs::path& workDir, const fs::path& logDir,
		bool display = true)
{
	demo.addEnvironment(std::string("LD_PRELOAD=") + DemoPreload);
	return demo.start({ DemoProgram }, workDir, logDir, display);
}

//! Runs a command-line tool (xdotool) to its end; true when it succeeded.
bool runTool(const std::vector<std::string>& argv, const fs::path& logDir)
{
	ChildProcess tool;
	return tool.start(argv, fs::current_path(), logDir) && tool.waitForExit(ToolTimeoutMs)
			&& WIFEXITED(tool.status()) && WEXITSTATUS(tool.status()) == 0;
}

// A window that goes away while being read must fail the read, not end the test program.
int ignoreXError(Display*, XErrorEvent*)
{
	return 0;
}

//! The demo's window as another X client sees it: found, read, focused and closed.
class DemoWindow
{
public:
	~DemoWindow()
	{
		if (Connection)
			XCloseDisplay(Connection);
	}

	bool connect()
	{
		XSetErrorHandler(ignoreXError);
		Connection = XOpenDisplay(nullptr);
		return Connection != nullptr;
	}

	//! A connection of its own to the window another has found, for another thread.
	bool connectTo(const DemoWindow& other)
	{
		Id = other.Id;
		return connect();
	}

	//! The windows at the top of the tree, the ones an application opens.
	std::vector<Window> topLevelWindows() const
	{
		Window root, parent;
		Window* children = nullptr;
		unsigned int count = 0;
		std::vector<Window> windows;
		if (XQueryTree(Connection, DefaultRootWindow(Connection), &root, &parent, &children, &count))
			windows.assign(children, children + count);
		if (children)
			XFree(children);
		return windows;
	}

	//! Waits for a shown top-level window that was not among the earlier ones.
	/** Gives up early when the program that should open it has ended. */
	bool find(const std::vector<Window>& earlier, ChildProcess& owner, u32 timeoutMs)
	{
		const Clock::time_point start = Clock::now();
		while (millisecondsSince(start) < timeoutMs && owner.isRunning())
		{
			for (Window window : topLevelWindows())
			{
				XWindowAttributes attributes;
				if (std::find(earlier.begin(), earlier.end(), window) == earlier.end()
						&& XGetWindowAttributes(Connection, window, &attributes)
						&& attributes.map_state == IsViewable)
				{
					Id = window;
					return true;
				}
			}
			sleepMs(20);
		}
		return false;
	}

	core::dimension2d<u32> size() const
	{
		XWindowAttributes attributes;
		if (!XGetWindowAttributes(Connection, Id, &attributes))
			return core::dimension2d<u32>(0, 0);
		return core::dimension2d<u32>(attributes.width, attributes.height);
	}

	//! What the window shows now, rows from the top; empty when it cannot be read.
	/** Under Xvfb the OpenGL driver's frames land in the window's pixels. */
	Image read(s32 x, s32 y, u32 width, u32 height) const
	{
		Image image;
		XImage* pixels = XGetImage(Connection, Id, x, y, width, height, AllPlanes, ZPixmap);
		if (!pixels)
			return image;
		image.Width = width;
		image.Height = height;
		image.Pixels.resize(width * height);
		const u32 redShift = shiftOf(pixels->red_mask);
		const u32 greenShift = shiftOf(pixels->green_mask);
		const u32 blueShift = shiftOf(pixels->blue_mask);
		for (u32 row = 0; row < height; ++row)
			for (u32 column = 0; column < width; ++column)
			{
				const unsigned long p = XGetPixel(pixels, column, row);
				image.Pixels[row * width + column].set(255,
						(p & pixels->red_mask) >> redShift,
						(p & pixels->green_mask) >> greenShift,
						(p & pixels->blue_mask) >> blueShift);
			}
		XDestroyImage(pixels);
		return image;
	}

	Image read() const
	{
		return read(0, 0, DemoWindowSize.Width, DemoWindowSize.Height);
	}

	//! The window's caption, as a window manager reads it; empty when it cannot be read.
	std::string caption() const
	{
		char* name = nullptr;
		if (!XFetchName(Connection, Id, &name) || !name)
			return std::string();
		const std::string text(name);
		XFree(name);
		return text;
	}

	//! Sends the keyboard to the window, as a click into it would.
	void focus()
	{
		XSetInputFocus(Connection, Id, RevertToPointerRoot, CurrentTime);
		XSync(Connection, False);
	}

	//! Moves the pointer to x, y in the window, as a mouse would.
	void movePointer(s32 x, s32 y)
	{
		XWarpPointer(Connection, None, Id, 0, 0, 0, 0, x, y);
		XSync(Connection, False);
	}

	//! Asks the program to close the window, as a window manager's close button does.
	void sendDeleteWindow()
	{
		XEvent event;
		std::memset(&event, 0, sizeof(event));
		event.xclient.type = ClientMessage;
		event.xclient.window = Id;
		event.xclient.message_type = XInternAtom(Connection, "WM_PROTOCOLS", False);
		event.xclient.format = 32;
		event.xclient.data.l[0] = XInternAtom(Connection, "WM_DELETE_WINDOW", False);
		event.xclient.data.l[1] = CurrentTime;
		XSendEvent(Connection, Id, False, NoEventMask, &event);
		XSync(Connection, False);
	}

private:
	static u32 shiftOf(unsigned long mask)
	{
		u32 shift = 0;
		while (mask && !(mask & 1))
		{
			mask >>= 1;
			++shift;
		}
		return shift;
	}

	Display* Connection = nullptr;
	Window Id = 0;
};

//! Where the demo's two buildings land on screen, worked out with the engine.
struct ScreenLayout
{
	//! Projected centre of each node's bounding box.
	core::position2d<s32> TrackedCentre;
	core::position2d<s32> OtherCentre;
	//! Screen rectangle around each node's projected bounding box.
	core::rect<s32> TrackedRect;
	core::rect<s32> OtherRect;
	//! From the camera to the tracked node, the distance the switching goes by.
	f32 TrackedDistance = 0.f;
};

void projectNode(scene::ISceneManager* smgr, scene::ISceneNode* node,
		core::position2d<s32>& centre, core::rect<s32>& rect)
{
	scene::ISceneCollisionManager* collision = smgr->getSceneCollisionManager();
	const core::aabbox3df box = node->getTransformedBoundingBox();
	core::vector3df corners[8];
	box.getEdges(corners);
	rect = core::rect<s32>(collision->getScreenCoordinatesFrom3DPosition(corners[0]),
			collision->getScreenCoordinatesFrom3DPosition(corners[0]));
	for (const core::vector3df& corner : corners)
		rect.addInternalPoint(collision->getScreenCoordinatesFrom3DPosition(corner));
	centre = collision->getScreenCoordinatesFrom3DPosition(box.getCenter());
}

//! The layout seen from the start view moved back along its line of sight.
/** Backing away along the line of sight is what holding Down does while the
mouse stays still; the demo's own scene function builds the scene, on the
null driver of the same window size. */
ScreenLayout projectDemoScene(f32 backDistance)
{
	ScreenLayout layout;
	IrrlichtDevice* device = createTestDevice(video::EDT_NULL);
	if (!device)
		return layout;
	DemoScene scene;
	if (createDemoScene(device, scene))
	{
		const core::vector3df eye = scene.Camera->getPosition();
		const core::vector3df target = scene.Camera->getTarget();
		const core::vector3df back = (eye - target).normalize() * backDistance;
		scene.Camera->setPosition(eye + back);
		scene.Camera->setTarget(target + back);
		refreshCamera(scene.Camera);
		scene.TrackedNode->updateAbsolutePosition();
		scene.OtherNode->updateAbsolutePosition();
		scene::ISceneManager* smgr = device->getSceneManager();
		projectNode(smgr, scene.TrackedNode, layout.TrackedCentre, layout.TrackedRect);
		projectNode(smgr, scene.OtherNode, layout.OtherCentre, layout.OtherRect);
		layout.TrackedDistance = scene.Camera->getAbsolutePosition().getDistanceFrom(
				scene.TrackedNode->getAbsolutePosition());
	}
	device->drop();
	return layout;
}

//! Share of the pixels within radius of a point, clipped to the image, that are neither background nor box lines.
f32 buildingShare(const Image& image, core::position2d<s32> point, s32 radius)
{
	u32 inside = 0;
	u32 building = 0;
	for (s32 y = point.Y - radius; y <= point.Y + radius; ++y)
		for (s32 x = point.X - radius; x <= point.X + radius; ++x)
		{
			if (x < 0 || y < 0 || x >= (s32)image.Width || y >= (s32)image.Height)
				continue;
			++inside;
			const video::SColor c = image.at(x, y);
			if (!isBackground(c) && !isBoxWhite(c))
				++building;
		}
	return inside ? (f32)building / inside : 0.f;
}

core::rect<s32> grown(core::rect<s32> rect, s32 margin)
{
	rect.UpperLeftCorner -= core::position2d<s32>(margin, margin);
	rect.LowerRightCorner += core::position2d<s32>(margin, margin);
	return rect;
}

// No pixel is in it: isPointInside counts the edges in.
const core::rect<s32> Nowhere(0, 0, -1, -1);

u32 countBoxWhite(const Image& image, const core::rect<s32>& except = Nowhere)
{
	u32 count = 0;
	for (u32 y = 0; y < image.Height; ++y)
		for (u32 x = 0; x < image.Width; ++x)
			if (isBoxWhite(image.at(x, y)) && !except.isPointInside(core::position2d<s32>(x, y)))
				++count;
	return count;
}

//! What a stretch of watching the running demo saw.
struct Sightings
{
	//! Whole frames read.
	u32 Frames = 0;
	//! Frames with the engine's white box lines in them.
	u32 BoxedFrames = 0;
	//! Frames with box lines outside the tracked building's screen rectangle.
	u32 StrayBoxFrames = 0;
	//! Frames in which either building was missing from around its projected centre.
	u32 MissingBuildingFrames = 0;
	//! Frames with a capture, told by the pure blue they show at a background corner.
	u32 CaptureFrames = 0;
};

// A corner no building reaches in any view of the flight.
const core::position2d<s32> BackgroundCorner(795, 595);

//! Counts the frames with a capture in successive reads of the background corner.
/** A capture frame stays up for one frame time, some milliseconds, and shows
the capture's blue there; successive blue reads are one frame. */
struct CaptureCounter
{
	u32 Frames = 0;
	bool InCapture = false;

	//! One read: the pixel at x, y of an image of the window, or of the corner alone.
	/** A failed read, of a window going away, tells nothing. */
	void see(const Image& image, s32 x, s32 y)
	{
		if (!image.Width)
			return;
		const bool blue = nearColor(image.at(x, y), CaptureBlue, 2);
		if (blue && !InCapture)
			++Frames;
		InCapture = blue;
	}

	//! Reads the corner alone, a tenth of a millisecond.
	void watch(const DemoWindow& window)
	{
		see(window.read(BackgroundCorner.X, BackgroundCorner.Y, 1, 1), 0, 0);
	}
};

//! Counts the frames with a capture while it runs: the background corner
//! watched as often as it can be read, on a thread and X connection of its
//! own, and whole frames read by the caller besides.
/** A capture frame stays up for one frame time, a few milliseconds or less on
a fast machine, while whole frames take longer than that to read and check,
many times longer in a sanitized build: on one thread, the checks would hide
some of the single capture frames. */
class CaptureWatch
{
public:
	explicit CaptureWatch(const DemoWindow& window)
	{
		if (Corner.connectTo(window))
			Thread = std::thread([this] {
				while (Watching)
				{
					const Image corner = Corner.read(BackgroundCorner.X, BackgroundCorner.Y, 1, 1);
					const std::lock_guard<std::mutex> hold(Lock);
					Captures.see(corner, 0, 0);
				}
			});
	}

	~CaptureWatch() { stop(); }

	//! Whether the corner is being watched.
	bool watching() const { return Thread.joinable(); }

	//! A whole frame that the caller read.
	void see(const Image& frame)
	{
		const std::lock_guard<std::mutex> hold(Lock);
		Captures.see(frame, BackgroundCorner.X, BackgroundCorner.Y);
	}

	//! Ends the watch; the capture frames seen.
	u32 stop()
	{
		Watching = false;
		if (Thread.joinable())
			Thread.join();
		return Captures.Frames;
	}

private:
	DemoWindow Corner;
	std::mutex Lock;
	CaptureCounter Captures;
	std::atomic<bool> Watching{ true };
	std::thread Thread;
};

//! Watches the window for a while: the background corner all along, to
//! catch the single frames with a capture, and whole frames now and then.
/** The buildings are looked for around the layout's centres; box lines are
allowed within trackedArea. */
Sightings watchDemo(const DemoWindow& window, u32 durationMs, const ScreenLayout& layout,
		const core::rect<s32>& trackedArea)
{
	Sightings seen;
	CaptureWatch captures(window);
	EXPECT_TRUE(captures.watching()) << "no second connection to the display";
	const Clock::time_point start = Clock::now();
	while (millisecondsSince(start) < durationMs)
	{
		const Clock::time_point checkStart = Clock::now();
		const Image frame = window.read();
		if (frame.Width)
		{
			captures.see(frame);
			++seen.Frames;
			if (countBoxWhite(frame) > 0)
				++seen.BoxedFrames;
			if (countBoxWhite(frame, trackedArea) > 0)
				++seen.StrayBoxFrames;
			if (buildingShare(frame, layout.TrackedCentre, 3) < 0.5f
					|| buildingShare(frame, layout.OtherCentre, 3) < 0.5f)
				++seen.MissingBuildingFrames;
		}
		// A pause of three times what the check took, and 40 ms at least,
		// leaves the machine to the demo and the corner's watch.
		const u32 checkMs = millisecondsSince(checkStart);
		const u32 elapsedMs = millisecondsSince(start);
		if (elapsedMs < durationMs)
			sleepMs(std::min(std::max<u32>(40, 3 * checkMs), durationMs - elapsedMs));
	}
	seen.CaptureFrames = captures.stop();
	return seen;
}

//! Capture frames seen over a while, the background corner alone watched all along.
u32 watchCaptures(const DemoWindow& window, u32 durationMs)
{
	CaptureCounter captures;
	const Clock::time_point start = Clock::now();
	while (millisecondsSince(start) < durationMs)
		captures.watch(window);
	return captures.Frames;
}

//! Whether a read of the whole window is a frame without a capture in it.
/** A capture frame's blue background would count as silhouette. */
bool isOrdinaryFrame(const Image& frame)
{
	return frame.Width && nearColor(frame.at(BackgroundCorner.X, BackgroundCorner.Y), DemoClearColor, 2);
}

//! Reads the window until a frame without a capture shows what shows() looks for.
/** Returns that frame, or an empty image when none had within timeoutMs: the
demo redraws within some frame times, which differ from machine to machine. */
template <typename Condition>
Image waitForFrame(const DemoWindow& window, u32 timeoutMs, Condition shows)
{
	const Clock::time_point start = Clock::now();
	for (;;)
	{
		Image frame = window.read();
		if (isOrdinaryFrame(frame) && shows(frame))
			return frame;
		if (millisecondsSince(start) >= timeoutMs)
			return Image();
		sleepMs(10);
	}
}

//! The next frame without a capture, or an empty image.
Image waitForOrdinaryFrame(const DemoWindow& window, u32 timeoutMs)
{
	return waitForFrame(window, timeoutMs, [](const Image&) { return true; });
}

void writeFile(const fs::path& path, const std::string& content)
{
	fs::create_directories(path.parent_path());
	std::ofstream(path, std::ios::binary) << content;
}

class DemoProgramTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_TRUE(fs::is_regular_file(DemoMeshFile))
				<< "run from the repository root, where the demo finds its mesh";
		ASSERT_TRUE(View.connect()) << "no X display; run under xvfb-run";
		ASSERT_FALSE(Logs.path().empty());
		Start = projectDemoScene(0.f);
		ASSERT_TRUE(Start.TrackedRect.isValid());
	}

	//! Starts the demo in workDir and waits for its window.
	void openDemoWindow(const fs::path& workDir)
	{
		const std::vector<Window> earlier = View.topLevelWindows();
		ASSERT_TRUE(startDemoProgram(Program, workDir, Logs.path()));
		ASSERT_TRUE(View.find(earlier, Program, WindowTimeoutMs))
				<< "no window within " << WindowTimeoutMs << " ms\n" << Program.output();
	}

	//! Closes the window as a user would; the demo must end with status 0.
	void closeDemo()
	{
		View.sendDeleteWindow();
		ASSERT_TRUE(Program.waitForExit(ExitTimeoutMs)) << "still running " << ExitTimeoutMs << " ms after the close";
		ASSERT_TRUE(WIFEXITED(Program.status())) << "ended by signal " << WTERMSIG(Program.status());
		EXPECT_EQ(WEXITSTATUS(Program.status()), 0) << Program.output();
	}

	//! Starts the demo from the repository root and waits for its start view.
	void startDemo()
	{
		openDemoWindow(fs::current_path());
		if (HasFatalFailure())
			return;

		// The first frames may not be drawn yet: wait for one with the building.
		const ScreenLayout& layout = Start;
		const Image frame = waitForFrame(View, WindowTimeoutMs, [&layout](const Image& frame) {
			return buildingShare(frame, layout.TrackedCentre, 3) > 0.5f;
		});
		ASSERT_TRUE(frame.Width) << "the start view never showed\n" << Program.output();
	}

	//! Holds a key down for holdMs while watching; returns the time it was really held.
	u32 holdKey(const char* key, u32 holdMs, Sightings& seen, const ScreenLayout& layout,
			const core::rect<s32>& trackedArea)
	{
		View.focus();
		EXPECT_TRUE(runTool({ "xdotool", "keydown", key }, Logs.path()));
		const Clock::time_point down = Clock::now();
		seen = watchDemo(View, holdMs, layout, trackedArea);
		EXPECT_TRUE(runTool({ "xdotool", "keyup", key }, Logs.path()));
		return millisecondsSince(down);
	}

	//! A demo still running is closed as a user would close it, and must end with status 0.
	/** In a sanitized build that includes the leak check at its exit. */
	void TearDown() override
	{
		if (Program.isRunning() && !HasFatalFailure())
			closeDemo();
	}

	TempDir Logs;
	ChildProcess Program;
	DemoWindow View;
	ScreenLayout Start;
};

TEST_F(DemoProgramTest, StartViewShowsBothBuildingsOnTheClearColour)
{
	startDemo();
	ASSERT_FALSE(HasFatalFailure());
	EXPECT_EQ(View.size().Width, DemoWindowSize.Width);
	EXPECT_EQ(View.size().Height, DemoWindowSize.Height);

	const Image frame = View.read();
	ASSERT_EQ(frame.Width, DemoWindowSize.Width);

	// Both buildings stand partly outside the window; only their on-screen parts count.
	const core::rect<s32> screen(0, 0, frame.Width, frame.Height);
	for (const core::position2d<s32>& centre : { Start.TrackedCentre, Start.OtherCentre })
	{
		ASSERT_TRUE(screen.isPointInside(centre));
		EXPECT_GT(buildingShare(frame, centre, 5), 0.9f) << "building at " << centre.X << ", " << centre.Y;
	}

	// Outside the two boxes' screen rectangles (and a pixel or two for
	// rounding) nothing is drawn: the clear colour.
	const core::rect<s32> tracked = grown(Start.TrackedRect, 2);
	const core::rect<s32> other = grown(Start.OtherRect, 2);
	u32 background = 0;
	u32 wrong = 0;
	for (u32 y = 0; y < frame.Height; ++y)
		for (u32 x = 0; x < frame.Width; ++x)
		{
			const core::position2d<s32> point(x, y);
			if (tracked.isPointInside(point) || other.isPointInside(point))
				continue;
			++background;
			if (!nearColor(frame.at(x, y), DemoClearColor, 2))
				++wrong;
		}
	EXPECT_GT(background, frame.Width * frame.Height / 3);
	EXPECT_EQ(wrong, 0u) << "pixels off the clear colour where nothing is drawn";
}

TEST_F(DemoProgramTest, HoldingAMovementKeyChangesTheView)
{
	startDemo();
	ASSERT_FALSE(HasFatalFailure());

	// Left alone, the view stays put: the still pointer does not turn the camera.
	const Image before = View.read();
	sleepMs(300);
	const Image still = View.read();
	EXPECT_EQ(silhouetteMask(still, DemoClearColor).count(), silhouetteMask(before, DemoClearColor).count());

	View.focus();
	ASSERT_TRUE(runTool({ "xdotool", "keydown", "Down" }, Logs.path()));
	sleepMs(500);
	ASSERT_TRUE(runTool({ "xdotool", "keyup", "Down" }, Logs.path()));

	// Backing away 250 units shrinks both buildings on screen.
	const Mask startMask = silhouetteMask(before, DemoClearColor);
	const Image after = waitForFrame(View, RedrawTimeoutMs, [&startMask](const Image& frame) {
		return intersectionOverUnion(startMask, silhouetteMask(frame, DemoClearColor)) < 0.9f;
	});
	EXPECT_TRUE(after.Width) << "the view did not change";
}

TEST_F(DemoProgramTest, ClosingTheWindowEndsWithStatusZero)
{
	startDemo();
	ASSERT_FALSE(HasFatalFailure());
	closeDemo();
}

TEST_F(DemoProgramTest, TheCityShowsItsStartUpInItsCaptionAndClosesCleanlyMeanwhile)
{
	// A picture a frame: the start-up of a few hundred buildings lasts
	// hundreds of frames, on any machine.
	const std::vector<Window> earlier = View.topLevelWindows();
	Program.addEnvironment(std::string("LD_PRELOAD=") + DemoPreload);
	Program.addEnvironment("IMPOSTER_CITY_START_UP_PICTURES=1");
	ASSERT_TRUE(Program.start({ CityProgram, "300" }, fs::current_path(), Logs.path()));
	ASSERT_TRUE(View.find(earlier, Program, WindowTimeoutMs))
			<< "no window within " << WindowTimeoutMs << " ms\n" << Program.output();

	// The caption counts the pictures taken, of how many.
	unsigned taken = 0;
	unsigned total = 0;
	std::string caption;
	const Clock::time_point start = Clock::now();
	while (taken == 0 && millisecondsSince(start) < WindowTimeoutMs && Program.isRunning())
	{
		caption = View.caption();
		if (std::sscanf(caption.c_str(), "Imposter city: taking pictures, %u of %u", &taken, &total) != 2)
			taken = 0;
		sleepMs(10);
	}
	ASSERT_GT(taken, 0u) << "caption '" << caption << "'\n" << Program.output();
	EXPECT_LT(taken, total);
	EXPECT_LE(total, 300u);

	// Closed in the middle of it, as a user would: status 0.
	closeDemo();
}

// 0.5 units per ms backwards along the line of sight takes the camera from
// about 3360 units from the origin to about 6300, well past the 5000 where the
// imposter takes over; as long forwards brings it back to about the start.
const u32 FlightMs = 6000;
const f32 CameraUnitsPerMs = 0.5f;

TEST_F(DemoProgramTest, FarAwayTheImposterStandsInAndBackNearTheBoxedMeshReturns)
{
	startDemo();
	ASSERT_FALSE(HasFatalFailure());

	// Near, before an imposter was ever made: no box lines and no capture.
	const Sightings atStart = watchDemo(View, 1000, Start, Nowhere);
	EXPECT_GT(atStart.Frames, 0u);
	EXPECT_EQ(atStart.BoxedFrames, 0u);
	EXPECT_EQ(atStart.CaptureFrames, 0u);
	EXPECT_EQ(atStart.MissingBuildingFrames, 0u);

	// On the way out the mesh is shown boxless until the first far frame
	// makes the imposter and hides it: no box lines at any time.
	Sightings leaving;
	const u32 heldAway = holdKey("Down", FlightMs, leaving, Start, Nowhere);
	EXPECT_EQ(leaving.BoxedFrames, 0u);

	const ScreenLayout far = projectDemoScene(heldAway * CameraUnitsPerMs);
	ASSERT_GT(far.TrackedDistance, 5500.f) << "the flight should end well beyond the switching distance";

	// Far: both buildings are there, yet the one at the origin without its
	// box, so not as the mesh, which has had the box since the imposter was
	// made; and the pictures are retaken every 2000-plus ms.
	const Sightings whileFar = watchDemo(View, 4500, far, Nowhere);
	EXPECT_GT(whileFar.Frames, 0u);
	EXPECT_EQ(whileFar.BoxedFrames, 0u);
	EXPECT_GE(whileFar.CaptureFrames, 1u);
	EXPECT_EQ(whileFar.MissingBuildingFrames, 0u);

	// Back: what the way shows depends on where the camera is; what counts is where it ends.
	Sightings returning;
	const u32 heldBack = holdKey("Up", FlightMs, returning, Start, Nowhere);
	const ScreenLayout near = projectDemoScene(((f32)heldAway - (f32)heldBack) * CameraUnitsPerMs);
	ASSERT_LT(near.TrackedDistance, 4500.f);

	// Near again: the mesh at the origin is back, with the box display on,
	// in every frame; the other mesh never got a box, so box lines show
	// only around the tracked one (with a margin for where the camera stopped).
	const Sightings backNear = watchDemo(View, 1500, near, grown(near.TrackedRect, 20));
	EXPECT_GT(backNear.Frames, 0u);
	EXPECT_EQ(backNear.BoxedFrames, backNear.Frames);
	EXPECT_EQ(backNear.StrayBoxFrames, 0u);
	EXPECT_EQ(backNear.CaptureFrames, 0u);
	EXPECT_EQ(backNear.MissingBuildingFrames, 0u);
}

//! Turns the first-person camera as a flick of the mouse would, in one frame.
/** The camera turns by the pointer's offset from the window's centre, 100
degrees for the window's width or height, then puts the pointer back there.
The demo's next frame or two show it; the caller waits for what it looks for. */
void flickMouse(DemoWindow& window, s32 dx, s32 dy)
{
	window.movePointer(s32(DemoWindowSize.Width / 2) + dx, s32(DemoWindowSize.Height / 2) + dy);
}

//! What turning slowly saw.
struct TurnWatch
{
	//! Whether the camera took every step.
	bool Done = false;
	//! Frames with a capture while turning.
	u32 CaptureFrames = 0;
	//! The step after which the first capture frame showed; the step count when none did.
	u32 FirstCaptureStep = 0;
	//! The window read as soon as that capture frame was seen.
	Image AtFirstCapture;
};

//! Turns the first-person camera by dx, dy pixels' worth in steps, one frame each, as a slow hand would.
/** Each step moves the pointer off the window's centre just after the camera
has put it back there, so that the frame's own recentring, which follows the
reading of the pointer, cannot swallow the step. The background corner is
watched meanwhile for capture frames. */
TurnWatch turnSlowly(DemoWindow& window, s32 dx, s32 dy, u32 steps)
{
	TurnWatch seen;
	seen.FirstCaptureStep = steps;
	Display* display = XOpenDisplay(nullptr);
	if (!display)
		return seen;
	const auto pointer = [display]() {
		Window root, child;
		int rootX = 0, rootY = 0, x = 0, y = 0;
		unsigned int buttons = 0;
		XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &buttons);
		return core::position2d<s32>(rootX, rootY);
	};
	// The camera keeps the pointer at the window's centre between turns.
	const core::position2d<s32> centre = pointer();
	CaptureCounter captures;
	const s32 midX = s32(DemoWindowSize.Width / 2);
	const s32 midY = s32(DemoWindowSize.Height / 2);
	s32 doneX = 0;
	s32 doneY = 0;
	seen.Done = true;
	for (u32 step = 1; step <= steps && seen.Done; ++step)
	{
		const s32 x = dx * s32(step) / s32(steps);
		const s32 y = dy * s32(step) / s32(steps);
		window.movePointer(midX + x - doneX, midY + y - doneY);
		doneX = x;
		doneY = y;
		const Clock::time_point moved = Clock::now();
		while (pointer() != centre && seen.Done)
		{
			captures.watch(window);
			seen.Done = millisecondsSince(moved) < WindowTimeoutMs;
		}
		captures.watch(window);
		if (captures.Frames > 0 && seen.FirstCaptureStep == steps)
		{
			seen.FirstCaptureStep = step;
			seen.AtFirstCapture = window.read();
		}
	}
	XCloseDisplay(display);
	seen.CaptureFrames = captures.Frames;
	return seen;
}

TEST_F(DemoProgramTest, FarAwayTurningRoundAndBackShowsTheBuildingAsBefore)
{
	startDemo();
	ASSERT_FALSE(HasFatalFailure());
	Sightings leaving;
	const u32 heldAway = holdKey("Down", FlightMs, leaving, Start, Nowhere);
	const ScreenLayout far = projectDemoScene(heldAway * CameraUnitsPerMs);
	ASSERT_GT(far.TrackedDistance, 5500.f);

	// Far and still: a capture or two, then the view as the user sees it.
	ASSERT_GE(watchCaptures(View, 2500), 1u);
	const Image farFrame = waitForOrdinaryFrame(View, RedrawTimeoutMs);
	ASSERT_TRUE(farFrame.Width) << "no frame without a capture";
	const Mask before = silhouetteMask(farFrame, DemoClearColor);
	ASSERT_GT(before.count(), 500u);

	// Turned 50 degrees aside and 50 up, the building some 65 degrees off the
	// line of sight, out of view, for longer than the interval: no picture.
	flickMouse(View, 399, -299);
	const Image away = waitForFrame(View, RedrawTimeoutMs, [](const Image& frame) {
		return silhouetteMask(frame, DemoClearColor).count() == 0;
	});
	ASSERT_TRUE(away.Width) << "a building still in view after the turn";
	EXPECT_EQ(watchCaptures(View, 2500), 0u);

	// Back, slowly, in 48 steps of about a degree each way: the capture that
	// fell due comes in the first frame that sees the building, at the edge
	// of the view, as off-centre as a picture gets.
	const TurnWatch back = turnSlowly(View, -399, 299, 48);
	ASSERT_TRUE(back.Done) << "the camera stopped taking the pointer's turns";
	EXPECT_GE(back.CaptureFrames, 1u) << "the capture that fell due while aside";
	ASSERT_LT(back.FirstCaptureStep, 48u) << "the capture came while turning back";
	// Then no building was wholly in view yet: none, or one cut by the edge.
	const Image& then = back.AtFirstCapture;
	ASSERT_GT(then.Width, 0u);
	const bool blue = nearColor(then.at(BackgroundCorner.X, BackgroundCorner.Y), CaptureBlue, 2);
	const core::rect<s32> seenThen = silhouetteMask(then, blue ? CaptureBlue : DemoClearColor).bounds();
	EXPECT_TRUE(seenThen.getArea() == 0 || seenThen.UpperLeftCorner.X == 0 || seenThen.UpperLeftCorner.Y == 0
			|| seenThen.LowerRightCorner.X == s32(then.Width) || seenThen.LowerRightCorner.Y == s32(then.Height))
			<< "the capture came as the building entered at the edge, not once it was in view";

	// Once the frame of the last step is shown, a frame time or so after the
	// camera took the step, and until the next capture, which falls due
	// 2000 ms after that one, every frame shows the building as it looked
	// before the turn. The picture changes only with a capture: waiting for
	// the first frame that shows the view as before hides no wrong one.
	f32 settled = 0.f;
	const Image last = waitForFrame(View, RedrawTimeoutMs, [&before, &settled](const Image& frame) {
		settled = intersectionOverUnion(before, silhouetteMask(frame, DemoClearColor));
		return settled >= 0.95f;
	});
	ASSERT_TRUE(last.Width) << "the buildings' silhouettes after turning back, last seen at IoU " << settled;
	const Clock::time_point start = Clock::now();
	u32 judged = 0;
	f32 worst = 1.f;
	while (millisecondsSince(start) < 1000)
	{
		const Image frame = View.read();
		if (!frame.Width || nearColor(frame.at(BackgroundCorner.X, BackgroundCorner.Y), CaptureBlue, 2))
			continue;
		const f32 iou = intersectionOverUnion(before, silhouetteMask(frame, DemoClearColor));
		EXPECT_GE(iou, 0.95f) << "the buildings' silhouettes after turning back, frame " << judged;
		worst = std::min(worst, iou);
		++judged;
		sleepMs(50);
	}
	EXPECT_GE(judged, 5u);
	std::printf("look-back: first capture after step %u of 48, %u frames judged after the turn, IoU min %.4f\n",
			back.FirstCaptureStep, judged, worst);
	closeDemo();
}

TEST_F(DemoProgramTest, AMeshOnALineRunsFarAwayWithoutAPictureAndClosesCleanly)
{
	// It passes the file check and the engine loads it, with a box that is a
	// line: nothing a picture could show, so none is ever taken. Its last
	// line has no line end, as many exporters write it.
	TempDir work;
	writeFile(work.path() / DemoMeshFile, "v 0 0 0\nv 500 0 0\nv 1000 0 0\nf 1 2 3");
	openDemoWindow(work.path());
	ASSERT_FALSE(HasFatalFailure());

	Sightings outward;
	holdKey("Down", FlightMs, outward, Start, Nowhere);
	EXPECT_GT(outward.Frames, 0u);
	EXPECT_EQ(outward.CaptureFrames, 0u);

	ASSERT_TRUE(Program.isRunning()) << Program.output();
	closeDemo();
}

void noMedia(const fs::path&)
{
}

void garbageMesh(const fs::path& dir)
{
	// Binary noise, the same every run.
	std::string noise(4096, '\0');
	u32 state = 12345;
	for (char& byte : noise)
	{
		state = state * 1664525u + 1013904223u;
		byte = (char)(state >> 24);
	}
	writeFile(dir / DemoMeshFile, noise);
}

void utf16Mesh(const fs::path& dir)
{
	std::string text = "\xff\xfe";
	for (const char c : std::string("v 0 0 0\r\nv 100 0 0\r\nv 0 100 0\r\nf 1 2 3\r\n"))
		text += std::string(1, c) + '\0';
	writeFile(dir / DemoMeshFile, text);
}

void meshIsADirectory(const fs::path& dir)
{
	fs::create_directories(dir / DemoMeshFile);
}

//! A start the demo cannot get through, and words its one line of complaint must hold.
struct FailingStart
{
	const char* Name;
	bool Display;
	//! Makes the working directory; null starts from the repository root,
	//! unless there is a MeshText.
	void (*Prepare)(const fs::path& dir);
	//! Written as the demo's mesh file in a working directory of its own.
	const char* MeshText;
	const char* Mentions;
};

const FailingStart FailingStarts[] = {
	{ "NoDisplay", false, nullptr, nullptr, "cannot open an 800x600 OpenGL window" },
	{ "NoMeshFile", true, noMedia, nullptr, "no such file" },
	{ "MeshFileIsGarbage", true, garbageMesh, nullptr, "line 1: " },
	{ "MeshFileIsADirectory", true, meshIsADirectory, nullptr, "not a regular file" },
	{ "MeshFileHasNoFaces", true, nullptr, "# no faces\nv 0 0 0\nv 100 0 0\nv 0 100 0\nvn 0 0 1\n",
		"the engine's loader found no faces in it" },
	{ "FaceBeforeAnyVertex", true, nullptr, "f 1 2 3\n", "line 1: corner 1: vertex 1 does not exist (0 so far)" },
	{ "CoordinateNotANumber", true, nullptr, "v 0 0 0\nv nan 1 0\n", "line 2: \"nan\" is not a number" },
	{ "MeshFileIsUtf16", true, utf16Mesh, nullptr, "a UTF-16 byte order mark" },
};

void PrintTo(const FailingStart& how, std::ostream* os)
{
	*os << how.Name;
}

class DemoFailureTest : public ::testing::TestWithParam<FailingStart>
{
};

TEST_P(DemoFailureTest, ExitsWithStatusOneAndOneLineOnStandardError)
{
	const FailingStart& how = GetParam();
	// The mesh is only read once a window is open.
	if (how.Display)
	{
		ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no X display; run under xvfb-run";
	}
	TempDir dir;
	ASSERT_FALSE(dir.path().empty());
	fs::path workDir = fs::current_path();
	if (how.Prepare || how.MeshText)
	{
		workDir = dir.path() / "work";
		fs::create_directory(workDir);
		if (how.Prepare)
			how.Prepare(workDir);
		else
			writeFile(workDir / DemoMeshFile, how.MeshText);
	}

	ChildProcess demo;
	ASSERT_TRUE(startDemoProgram(demo, workDir, dir.path(), how.Display));
	ASSERT_TRUE(demo.waitForExit(FailureExitTimeoutMs)) << "still running after " << FailureExitTimeoutMs << " ms";
	ASSERT_FALSE(WIFSIGNALED(demo.status())) << "killed by signal " << WTERMSIG(demo.status()) << "\n" << demo.output();
	EXPECT_EQ(WEXITSTATUS(demo.status()), 1);

	// The engine logs to stdout; stderr holds the program's own line only.
	const std::string error = demo.standardError();
	EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
	EXPECT_TRUE(!error.empty() && error.back() == '\n') << error;
	EXPECT_NE(error.find(how.Mentions), std::string::npos) << error;
	if (how.Display)
	{
		EXPECT_EQ(error.find("imposter-demo: cannot load the mesh \"media/BO1.obj\": "), 0u) << error;
	}
}

INSTANTIATE_TEST_SUITE_P(Starts, DemoFailureTest, ::testing::ValuesIn(FailingStarts),
		[](const ::testing::TestParamInfo<FailingStart>& info) { return std::string(info.param.Name); });

} // end anonymous namespace
