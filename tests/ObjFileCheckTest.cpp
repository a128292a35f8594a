// The OBJ file check: what it refuses, with which line and reason, and what
// it lets through to the engine's loader.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "DemoScene.h"
#include "ObjFileCheck.h"
#include "TestDevice.h"

using namespace irr;
namespace fs = std::filesystem;

namespace
{

const char* const Triangle = "v 0 0 0\nv 100 0 0\nv 0 100 0\n";

//! A folder of its own for the files of one test, removed afterwards.
class ObjFileCheckTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		Dir = fs::temp_directory_path() / ("obj-file-check-" + std::to_string(::getpid()));
		fs::remove_all(Dir);
		fs::create_directories(Dir);
	}

	void TearDown() override { fs::remove_all(Dir); }

	std::string write(const std::string& text, const char* name = "mesh.obj")
	{
		const fs::path path = Dir / name;
		std::ofstream(path, std::ios::binary) << text;
		return path.string();
	}

	fs::path Dir;
};

//! A file the check refuses, and the line and words its reason must hold.
struct BadFile
{
	const char* Name;
	std::string Text;
	unsigned Line;
	const char* Reason;
};

void PrintTo(const BadFile& file, std::ostream* os)
{
	*os << file.Name;
}

const BadFile BadFiles[] = {
	// Faces naming what is not there (yet): the loader would index past its arrays.
	{ "FaceBeforeAnyVertex", "f 1 2 3\n", 1, "corner 1: vertex 1 does not exist (0 so far)" },
	{ "IndexPastTheVertices", std::string(Triangle) + "f 1 2 4\n", 4, "corner 3: vertex 4 does not exist (3 so far)" },
	{ "VertexAfterTheFace", "v 0 0 0\nv 1 0 0\nf 1 2 3\nv 0 1 0\n", 3, "vertex 3 does not exist (2 so far)" },
	{ "ZeroIndex", std::string(Triangle) + "f 0 1 2\n", 4, "vertex index 0" },
	{ "NegativeIndexPastTheStart", std::string(Triangle) + "f -1 -2 -4\n", 4, "vertex -4 does not exist (3 so far)" },
	{ "TextureCoordinateMissing", std::string(Triangle) + "f 1/1 2/1 3/1\n", 4, "texture coordinate 1 does not exist (0 so far)" },
	{ "NormalPastTheNormals", std::string(Triangle) + "vn 0 0 1\nf 1//1 2//1 3//2\n", 5, "normal 2 does not exist (1 so far)" },
	// Index words the loader parses wrongly or overflows its word buffer with.
	{ "IndexTooLong", std::string(Triangle) + "f 0000000000000001 2 3\n", 4, "more than 9 digits" },
	{ "CommentAfterAFace", std::string(Triangle) + "f 1 2 3 # lid\n", 4, "corner 4: \"#\" is not an index" },
	{ "FourPartCorner", std::string(Triangle) + "f 1/1/1/1 2 3\n", 4, "is not v, v/vt, v/vt/vn or v//vn" },
	{ "FaceWithNoCorners", std::string(Triangle) + "f\n", 4, "at least 3 corners" },
	{ "FaceWithTwoCorners", std::string(Triangle) + "f 1 2\n", 4, "at least 3 corners" },
	// Numbers the loader would read as infinite, not a number, or silently as 0.
	{ "NotANumber", "v nan 0 0\n", 1, "\"nan\" is not a number" },
	{ "Infinity", "v 0 inf 0\n", 1, "\"inf\" is not a number" },
	{ "BeyondAFloat", "v 0 0 1e39\n", 1, "\"1e39\" overflows a float" },
	{ "ExponentTheLoaderOverflows", "v 0.001e39 0 0\n", 1, "overflows a float" },
	{ "FractionTheLoaderOverflows", "v 0." + std::string(39, '1') + " 0 0\n", 1, "overflows a float" },
	{ "WordForANumber", "v 1 two 3\n", 1, "\"two\" is not a number" },
	{ "TwoCoordinates", "v 1 2\n", 1, "a vertex takes 3 or 4 numbers" },
	// Lines the loader reads otherwise than they stand.
	{ "TabAfterV", "v\t1 2 3\n", 1, "a tab after \"v\"" },
	{ "CarriageReturnInsideALine", "v 0 0 0\rv 1 0 0\n", 1, "carriage return" },
	{ "CarriageReturnInsideAnIgnoredFirstLine", " a\r f\n", 1, "carriage return" },
	{ "ControlByte", std::string("v 0 0 0\n# \x01\n"), 2, "control byte 1" },
	{ "UnsupportedStatement", "curv 0 1 1 2\n", 1, "unsupported statement \"curv\"" },
	{ "FirstLineIndentedIsIgnoredByTheLoader", " v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", 4,
		"corner 3: vertex 3 does not exist (2 so far)" },
	// Material libraries the loader would open anywhere.
	{ "MaterialLibraryPath", "mtllib ../../etc/passwd\n", 1, "is not a plain file name" },
	{ "MaterialLibraryWithoutName", "mtllib\n", 1, "mtllib takes a file name" },
	// Cut short, or far too long.
	{ "TruncatedInMidLine", std::string(Triangle) + "f 1 2", 4, "no line end" },
	{ "HugeLine", "# " + std::string(5000, 'x') + "\n", 1, "longer than 4096 bytes" },
};

class BadObjFileTest : public ObjFileCheckTest, public ::testing::WithParamInterface<BadFile>
{
};

TEST_P(BadObjFileTest, IsRefusedWithTheLineAndTheReason)
{
	const BadFile& file = GetParam();
	const ObjFileProblem problem = checkObjFile(write(file.Text));
	ASSERT_TRUE(problem) << "let through";
	EXPECT_EQ(problem.Line, file.Line) << problem.What;
	EXPECT_NE(problem.What.find(file.Reason), std::string::npos) << problem.What;
}

INSTANTIATE_TEST_SUITE_P(Files, BadObjFileTest, ::testing::ValuesIn(BadFiles),
		[](const ::testing::TestParamInfo<BadFile>& info) { return std::string(info.param.Name); });

TEST_F(ObjFileCheckTest, RefusesWhatIsNoFileToRead)
{
	EXPECT_EQ(checkObjFile((Dir / "missing.obj").string()).What, "no such file");
	fs::create_directory(Dir / "folder.obj");
	EXPECT_EQ(checkObjFile((Dir / "folder.obj").string()).What, "not a regular file");

	// Sparse: no disk space for its size.
	const std::string huge = write("");
	fs::resize_file(huge, ObjMaxFileSize + 1);
	const ObjFileProblem problem = checkObjFile(huge);
	EXPECT_EQ(problem.Line, 0u);
	EXPECT_EQ(problem.What, "larger than 256 MiB");
}

TEST_F(ObjFileCheckTest, RefusesAMaterialLibraryTheLoaderWouldOpenAsAFile)
{
	// The loader tries the working directory first, then the OBJ's folder.
	fs::create_directory(Dir / "materials");
	const ObjFileProblem problem = checkObjFile(write("mtllib materials\n"));
	EXPECT_EQ(problem.Line, 1u);
	EXPECT_NE(problem.What.find("is not a regular file"), std::string::npos) << problem.What;

	write("newmtl wall\nKd 1 0 0\n", "walls.mtl");
	EXPECT_FALSE(checkObjFile(write("mtllib walls.mtl missing.mtl\n"))) << "a missing library is the loader's to skip";
}

TEST_F(ObjFileCheckTest, LetsThroughWhatTheLoaderReadsSafely)
{
	const std::string good[] = {
		"",
		"# nothing but a comment\n\n   \n",
		std::string(Triangle) + "f 1 2 3\n",
		std::string(Triangle) + "f -3 -2 -1\n",
		"v 0 0 0 1\r\nv 1.5 -2.25e2 +3E-1\r\nv .5 5. 1e-400\r\nf 1 2 3\r\n",
		std::string(Triangle) + "vt 0 0\nvt 1\nvt 0 1 0\nvn 0 0 1\nf 1/1/1 2/2/1 3/3/1\nf 1//1 2//1 3//1\nf 1/1 2/2 3/3\n",
		"mtllib walls.mtl\no tower\ng front\nusemtl wall\ns off\ns 2\n" + std::string(Triangle)
				+ "l 1 2\np 3\nvp 0.5\nf\t1 2\t3 \n",
		// The loader ignores an indented first line; so does the check.
		" \x01 not read\n",
		"# " + std::string(ObjMaxLineLength - 2, 'x') + "\n",
	};
	for (const std::string& text : good)
	{
		const ObjFileProblem problem = checkObjFile(write(text));
		EXPECT_FALSE(problem) << "line " << problem.Line << ": " << problem.What << "\nin:\n" << text;
	}
}

TEST_F(ObjFileCheckTest, LetsTheGeneratedBuildingThrough)
{
	const ObjFileProblem problem = checkObjFile(DemoMeshFile);
	EXPECT_FALSE(problem) << "line " << problem.Line << ": " << problem.What;
}

//! A file that passes the check, and what the engine's loader makes of it.
struct LoadedFile
{
	const char* Name;
	const char* Text;
	bool Empty;             //!< no mesh, or one without buffers: the demo refuses it
	core::vector3df Extent; //!< of the bounding box, when not empty
};

TEST_F(ObjFileCheckTest, WhatPassesLoadsWithoutHarm)
{
	const LoadedFile files[] = {
		{ "Empty", "", true, core::vector3df() },
		{ "NoFaces", "v 0 0 0\nv 1 0 0\nv 0 1 0\n", true, core::vector3df() },
		{ "OneVertexRepeated", "v 5 5 5\nf 1 1 1\n", false, core::vector3df(0.f, 0.f, 0.f) },
		{ "AllOnOneLine", "v 0 0 0\nv 100 0 0\nv 300 0 0\nf 1 2 3\n", false, core::vector3df(300.f, 0.f, 0.f) },
		{ "Flat", "v 0 0 0\nv 100 0 0\nv 0 100 0\nf 1 2 3\n", false, core::vector3df(100.f, 100.f, 0.f) },
		// The indented first vertex is not read: the face is the other three.
		{ "IndentedFirstLine", " v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\n", false, core::vector3df(1.f, 1.f, 1.f) },
	};
	IrrlichtDevice* device = createTestDevice(video::EDT_NULL);
	ASSERT_NE(device, nullptr);
	scene::ISceneManager* smgr = device->getSceneManager();
	for (const LoadedFile& file : files)
	{
		SCOPED_TRACE(file.Name);
		const std::string path = write(file.Text, (std::string(file.Name) + ".obj").c_str());
		ASSERT_FALSE(checkObjFile(path));
		scene::IAnimatedMesh* mesh = smgr->getMesh(path.c_str());
		EXPECT_EQ(!mesh || mesh->getMeshBufferCount() == 0, file.Empty);
		if (mesh && !file.Empty)
		{
			const core::vector3df extent = mesh->getBoundingBox().getExtent();
			EXPECT_TRUE(extent.equals(file.Extent)) << extent.X << " " << extent.Y << " " << extent.Z;
		}
	}
	device->drop();
}

} // end anonymous namespace
