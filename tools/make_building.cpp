// make-building: writes the demo's office tower, BO1.obj and BO1.mtl.
//
//   make-building [--detail N] [--out DIR]
//
// The tower is modelled in the engine's own (left-handed, Y up) coordinates
// and converted on output, because Irrlicht's OBJ loader negates X and
// reverses the corner order of every face. What is described here is
// therefore exactly what the engine shows: the low wing is on +Z, the
// spire near the top stands towards -Z and +X, and the main facade faces +X,
// towards the demo's start camera.
//
// All lengths are whole hundredths of a unit held in integers, so the files
// are byte-identical on every machine and need no float formatting.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace
{

using i64 = std::int64_t;

constexpr i64 U = 100; // hundredths per unit

// The floor grid. Each floor is a protruding slab band, a strip of wall,
// a row of windows and a lintel strip.
constexpr i64 FloorH = 100 * U;
constexpr i64 BandH = 12 * U;
constexpr i64 BandOut = 8 * U;
constexpr i64 SillY = 28 * U; // window opening, from the floor line
constexpr i64 HeadY = 88 * U;
constexpr i64 BayW = 110 * U; // wanted bay width; each side rounds to whole bays
constexpr i64 PierHalf = 12 * U;
constexpr i64 RevealD = 6 * U; // opening depth to the window's frame
constexpr i64 PaneD = 3 * U;   // depth of a single pane's seat behind its frame
constexpr i64 FrameW = 4 * U;  // outer frame width
constexpr i64 CorniceH = 16 * U;
constexpr i64 CorniceOut = 10 * U;
constexpr i64 CorniceIn = 10 * U;

// A face group may not exceed this many distinct corners: the loader keeps
// one 16-bit-indexed mesh buffer per group.
constexpr std::size_t MaxBufferVertices = 65535;

constexpr int MaxDetail = 16;

enum Mat { Wall, Glass, Frame, Band, Roof, Spire, MatCount };

struct MatDef
{
	const char* name;
	int r, g, b;
};

// Strongly different colours; all far from the demo's blue backgrounds,
// none near black or white, since pixel tests tell them apart.
const MatDef Materials[MatCount] = {
	{"wall", 214, 186, 140},  // sandstone
	{"glass", 30, 120, 120},  // teal
	{"frame", 120, 30, 45},   // maroon
	{"band", 130, 130, 125},  // concrete grey
	{"roof", 100, 130, 40},   // olive
	{"spire", 245, 130, 20},  // orange
};

struct P
{
	i64 x, y, z;
	i64 operator[](int a) const { return a == 0 ? x : a == 1 ? y : z; }
	i64& operator[](int a) { return a == 0 ? x : a == 1 ? y : z; }
};

struct PHash
{
	std::size_t operator()(const P& p) const
	{
		std::uint64_t h = static_cast<std::uint64_t>(p.x) * 0x9E3779B97F4A7C15ull;
		h ^= static_cast<std::uint64_t>(p.y) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
		h ^= static_cast<std::uint64_t>(p.z) + 0x94D049BB133111EBull + (h << 6) + (h >> 2);
		return static_cast<std::size_t>(h);
	}
};

bool operator==(const P& a, const P& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Unit normals, in ten-thousandths.
constexpr i64 NormalScale = 10000;

struct Face
{
	int count;
	int v[4];
	int n;
};

class Mesh
{
public:
	// Emits a planar polygon (3 or 4 corners in order around it) facing
	// `out`, whichever way round the corners were given.
	void face(Mat m, std::array<P, 4> c, int count, double ox, double oy, double oz)
	{
		const i64 ux = c[1].x - c[0].x, uy = c[1].y - c[0].y, uz = c[1].z - c[0].z;
		const i64 vx = c[2].x - c[0].x, vy = c[2].y - c[0].y, vz = c[2].z - c[0].z;
		// Irrlicht's front faces turn clockwise seen from outside, which makes
		// (b-a)x(c-a) the outward normal in its left-handed frame.
		double nx = double(uy * vz - uz * vy);
		double ny = double(uz * vx - ux * vz);
		double nz = double(ux * vy - uy * vx);
		const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
		if (len == 0)
			return;
		if (nx * ox + ny * oy + nz * oz < 0)
		{
			std::reverse(c.begin() + 1, c.begin() + count);
			nx = -nx;
			ny = -ny;
			nz = -nz;
		}
		Face f;
		f.count = count;
		for (int i = 0; i < count; ++i)
			f.v[i] = vertex(c[i]);
		f.n = normal({std::llround(nx / len * NormalScale), std::llround(ny / len * NormalScale),
				std::llround(nz / len * NormalScale)});
		faces_[m].push_back(f);
		triangles_ += count - 2;
	}

	// An axis-aligned rectangle in the plane lo[axis] == hi[axis], facing
	// the axis' positive way when sign > 0.
	void rect(Mat m, int axis, int sign, P lo, P hi)
	{
		const int a = (axis + 1) % 3, b = (axis + 2) % 3;
		if (lo[a] > hi[a])
			std::swap(lo[a], hi[a]);
		if (lo[b] > hi[b])
			std::swap(lo[b], hi[b]);
		if (lo[a] == hi[a] || lo[b] == hi[b])
			return;
		std::array<P, 4> c{lo, lo, hi, hi};
		c[1][a] = hi[a];
		c[3][a] = lo[a];
		for (P& p : c)
			p[axis] = lo[axis];
		double o[3] = {0, 0, 0};
		o[axis] = sign;
		face(m, c, 4, o[0], o[1], o[2]);
	}

	long triangles() const { return triangles_; }
	const std::vector<P>& vertices() const { return verts_; }
	const std::vector<P>& normals() const { return normals_; }
	const std::vector<Face>& faces(int m) const { return faces_[m]; }

private:
	int vertex(const P& p)
	{
		auto it = vindex_.find(p);
		if (it != vindex_.end())
			return it->second;
		verts_.push_back(p);
		return vindex_[p] = int(verts_.size());
	}

	int normal(const P& n)
	{
		auto it = nindex_.find(n);
		if (it != nindex_.end())
			return it->second;
		normals_.push_back(n);
		return nindex_[n] = int(normals_.size());
	}

	std::vector<P> verts_, normals_;
	std::unordered_map<P, int, PHash> vindex_, nindex_;
	std::vector<Face> faces_[MatCount];
	long triangles_ = 0;
};

// One side of a block: the wall plane w on `axis` (0 for X, 2 for Z),
// facing `sign`, running from u0 to u1 along the other horizontal axis.
// Depth d is measured outwards from the wall.
struct Side
{
	int axis, sign;
	i64 w, u0, u1;

	int uAxis() const { return axis == 0 ? 2 : 0; }

	P at(i64 u, i64 d, i64 y) const
	{
		P p{0, y, 0};
		p[axis] = w + sign * d;
		p[uAxis()] = u;
		return p;
	}
};

struct Rect
{
	i64 x0, x1, z0, z1;
};

// A box of storeys. A side is exposed from floor exposedFrom[s] up;
// sides are -X, +X, -Z, +Z. Both X sides are always exposed, so the
// bands and cornices on them take the corners.
struct Block
{
	Rect r;
	i64 y0;
	int floors;
	std::array<int, 4> exposedFrom;
	std::vector<Rect> onRoof; // footprints standing on its roof

	i64 top() const { return y0 + floors * FloorH; }

	Side side(int s) const
	{
		switch (s)
		{
		case 0: return {0, -1, r.x0, r.z0, r.z1};
		case 1: return {0, +1, r.x1, r.z0, r.z1};
		case 2: return {2, -1, r.z0, r.x0, r.x1};
		default: return {2, +1, r.z1, r.x0, r.x1};
		}
	}
};

class Builder
{
public:
	Builder(Mesh& mesh, int detail) : m_(mesh), cols_(2 * detail), rows_(detail)
	{
		// Bars thin and seats get shallower as panes multiply, so every
		// detail shows about as much glass from any side.
		bar_ = std::max<i64>(40, (4 * U / detail) / 2 * 2);
		seat_ = std::max<i64>(20, PaneD / detail);
	}

	void block(const Block& b)
	{
		for (int s = 0; s < 4; ++s)
			facade(b, s);
		for (int f = 0; f < b.floors; ++f)
		{
			std::array<bool, 4> exposed;
			std::array<bool, 4> bottom;
			for (int s = 0; s < 4; ++s)
			{
				exposed[s] = f >= b.exposedFrom[s];
				// The lowest band of a side rests on the ground or a roof.
				bottom[s] = f > b.exposedFrom[s];
			}
			const i64 y = b.y0 + f * FloorH;
			ring(b, exposed, bottom, y, y + BandH, BandOut, 0);
		}
		std::array<bool, 4> topExposed, all{true, true, true, true};
		for (int s = 0; s < 4; ++s)
			topExposed[s] = b.floors - 1 >= b.exposedFrom[s];
		ring(b, topExposed, all, b.top(), b.top() + CorniceH, CorniceOut, CorniceIn);

		Rect roof = b.r;
		if (topExposed[0]) roof.x0 += CorniceIn;
		if (topExposed[1]) roof.x1 -= CorniceIn;
		if (topExposed[2]) roof.z0 += CorniceIn;
		if (topExposed[3]) roof.z1 -= CorniceIn;
		horizontal(Roof, roof, b.onRoof, b.top(), +1);
	}

	// A plain box standing on a roof: walls of one material, a lid of another.
	void plainBox(Mat walls, Mat lid, Rect r, i64 y0, i64 y1)
	{
		sides(walls, r, y0, y1);
		m_.rect(lid, 1, +1, {r.x0, y1, r.z0}, {r.x1, y1, r.z1});
	}

	// A square shaft tapering to a needle.
	void spire(i64 cx, i64 cz, i64 half, i64 y0, i64 y1, i64 tipHalf, i64 y2)
	{
		sides(Spire, {cx - half, cx + half, cz - half, cz + half}, y0, y1);
		for (int s = 0; s < 4; ++s)
		{
			// Corners of one tapered side, bottom pair then top pair.
			const int axis = s < 2 ? 0 : 2;
			const i64 sign = s % 2 ? 1 : -1;
			auto corner = [&](i64 h, i64 y, i64 along) {
				P p{cx, y, cz};
				p[axis] += sign * h;
				p[axis == 0 ? 2 : 0] += along * h;
				return p;
			};
			std::array<P, 4> c{corner(half, y1, -1), corner(half, y1, +1), corner(tipHalf, y2, +1),
					corner(tipHalf, y2, -1)};
			double o[3] = {0, 0, 0};
			o[axis] = double(sign);
			m_.face(Spire, c, 4, o[0], o[1], o[2]);
		}
		m_.rect(Spire, 1, +1, {cx - tipHalf, y2, cz - tipHalf}, {cx + tipHalf, y2, cz + tipHalf});
	}

private:
	// The four upright faces of a box.
	void sides(Mat walls, Rect r, i64 y0, i64 y1)
	{
		m_.rect(walls, 0, -1, {r.x0, y0, r.z0}, {r.x0, y1, r.z1});
		m_.rect(walls, 0, +1, {r.x1, y0, r.z0}, {r.x1, y1, r.z1});
		m_.rect(walls, 2, -1, {r.x0, y0, r.z0}, {r.x1, y1, r.z0});
		m_.rect(walls, 2, +1, {r.x0, y0, r.z1}, {r.x1, y1, r.z1});
	}

	// Rectangle parallel to the side's face at depth d, facing out (or in).
	void front(Mat m, const Side& s, i64 d, i64 ua, i64 ub, i64 ya, i64 yb, int facing = +1)
	{
		m_.rect(m, s.axis, s.sign * facing, s.at(ua, d, ya), s.at(ub, d, yb));
	}

	// Rectangle across the side at u = uc, facing sign along it.
	void across(Mat m, const Side& s, i64 uc, int sign, i64 d0, i64 d1, i64 ya, i64 yb)
	{
		m_.rect(m, s.uAxis(), sign, s.at(uc, d0, ya), s.at(uc, d1, yb));
	}

	// Horizontal rectangle at height y, facing up or down.
	void flat(Mat m, const Side& s, i64 y, int sign, i64 ua, i64 ub, i64 d0, i64 d1)
	{
		m_.rect(m, 1, sign, s.at(ua, d0, y), s.at(ub, d1, y));
	}

	// A recess in the side's face: its four walls and nothing at the back.
	void recess(Mat m, const Side& s, i64 d0, i64 d1, i64 ua, i64 ub, i64 ya, i64 yb)
	{
		across(m, s, ua, +1, d0, d1, ya, yb);
		across(m, s, ub, -1, d0, d1, ya, yb);
		flat(m, s, ya, +1, ua, ub, d0, d1);
		flat(m, s, yb, -1, ua, ub, d0, d1);
	}

	// Splits [a, b] into n cells with bars of width `bar` between them and
	// an outer frame of width `edge`; returns the open spans.
	static std::vector<std::array<i64, 2>> spans(i64 a, i64 b, int n, i64 edge, i64 bar)
	{
		const i64 h = bar / 2;
		const i64 s = a + edge - h, len = (b - edge + h) - s;
		std::vector<std::array<i64, 2>> out;
		for (int k = 0; k < n; ++k)
			out.push_back({s + len * k / n + h, s + len * (k + 1) / n - h});
		return out;
	}

	void window(const Side& s, i64 ua, i64 ub, i64 ya, i64 yb)
	{
		recess(Frame, s, -RevealD, 0, ua, ub, ya, yb);
		const auto cs = spans(ua, ub, cols_, FrameW, bar_);
		const auto rs = spans(ya, yb, rows_, FrameW, bar_);
		const i64 d = -RevealD;
		// The frame panel: strips between pane rows, pieces between panes.
		i64 y = ya;
		for (const auto& r : rs)
		{
			front(Frame, s, d, ua, ub, y, r[0]);
			i64 u = ua;
			for (const auto& c : cs)
			{
				front(Frame, s, d, u, c[0], r[0], r[1]);
				u = c[1];
			}
			front(Frame, s, d, u, ub, r[0], r[1]);
			y = r[1];
		}
		front(Frame, s, d, ua, ub, y, yb);
		for (const auto& r : rs)
			for (const auto& c : cs)
			{
				recess(Frame, s, d - seat_, d, c[0], c[1], r[0], r[1]);
				front(Glass, s, d - seat_, c[0], c[1], r[0], r[1]);
			}
	}

	void facade(const Block& b, int si)
	{
		const Side s = b.side(si);
		const i64 len = s.u1 - s.u0;
		const int bays = int(std::max<i64>(1, (len + BayW / 2) / BayW));
		for (int f = b.exposedFrom[si]; f < b.floors; ++f)
		{
			const i64 y = b.y0 + f * FloorH;
			// Wall behind the band is hidden, so the wall starts on top of it.
			front(Wall, s, 0, s.u0, s.u1, y + BandH, y + SillY);
			front(Wall, s, 0, s.u0, s.u1, y + HeadY, y + FloorH);
			i64 u = s.u0;
			for (int k = 0; k < bays; ++k)
			{
				const i64 a = s.u0 + len * k / bays + PierHalf;
				const i64 e = s.u0 + len * (k + 1) / bays - PierHalf;
				front(Wall, s, 0, u, a, y + SillY, y + HeadY);
				window(s, a, e, y + SillY, y + HeadY);
				u = e;
			}
			front(Wall, s, 0, u, s.u1, y + SillY, y + HeadY);
		}
	}

	// A ring of band around the block from ya to yb, standing out by `out`
	// and reaching in over the wall top by `in` (a cornice). The X sides
	// take the corners; the Z sides run between them.
	void ring(const Block& b, const std::array<bool, 4>& exposed, const std::array<bool, 4>& bottom,
			i64 ya, i64 yb, i64 out, i64 in)
	{
		for (int si = 0; si < 4; ++si)
		{
			if (!exposed[si])
				continue;
			const Side s = b.side(si);
			const bool xSide = s.axis == 0;
			// Along-range of this piece; ends that meet an exposed side turn the corner.
			const bool lowEnd = exposed[xSide ? 2 : 0], highEnd = exposed[xSide ? 3 : 1];
			const i64 reach = xSide ? out : -in;
			const i64 ua = s.u0 - (lowEnd ? reach : 0), ub = s.u1 + (highEnd ? reach : 0);
			front(Band, s, out, ua, ub, ya, yb);
			flat(Band, s, yb, +1, ua, ub, -in, out);
			if (in > 0)
			{
				const i64 ia = xSide && lowEnd ? s.u0 + in : ua;
				const i64 ib = xSide && highEnd ? s.u1 - in : ub;
				front(Band, s, -in, ia, ib, ya, yb, -1);
			}
			if (xSide)
			{
				if (lowEnd)
					across(Band, s, ua, -1, -in, out, ya, yb);
				if (highEnd)
					across(Band, s, ub, +1, -in, out, ya, yb);
			}
			if (bottom[si])
			{
				// The underside, less where it sits on the wall.
				flat(Band, s, ya, -1, ua, ub, 0, out);
				if (xSide && in > 0)
				{
					if (lowEnd)
						flat(Band, s, ya, -1, ua, s.u0, -in, 0);
					if (highEnd)
						flat(Band, s, ya, -1, s.u1, ub, -in, 0);
				}
			}
		}
	}

	// Fills rect r at height y, leaving out the holes, as few strips.
	void horizontal(Mat m, Rect r, const std::vector<Rect>& holes, i64 y, int sign)
	{
		std::vector<i64> xs{r.x0, r.x1}, zs{r.z0, r.z1};
		for (const Rect& h : holes)
		{
			xs.push_back(h.x0);
			xs.push_back(h.x1);
			zs.push_back(h.z0);
			zs.push_back(h.z1);
		}
		std::sort(xs.begin(), xs.end());
		xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
		std::sort(zs.begin(), zs.end());
		zs.erase(std::unique(zs.begin(), zs.end()), zs.end());
		auto inHole = [&](i64 x, i64 z) {
			for (const Rect& h : holes)
				if (x >= h.x0 && x < h.x1 && z >= h.z0 && z < h.z1)
					return true;
			return false;
		};
		for (std::size_t j = 0; j + 1 < zs.size(); ++j)
		{
			std::size_t i = 0;
			while (i + 1 < xs.size())
			{
				if (inHole(xs[i], zs[j]))
				{
					++i;
					continue;
				}
				std::size_t k = i + 1;
				while (k + 1 < xs.size() && !inHole(xs[k], zs[j]))
					++k;
				m_.rect(m, 1, sign, {xs[i], y, zs[j]}, {xs[k], y, zs[j + 1]});
				i = k;
			}
		}
	}

	Mesh& m_;
	int cols_, rows_;
	i64 bar_, seat_;
};

void build(Mesh& mesh, int detail)
{
	Builder b(mesh, detail);
	const int never = 1 << 20;

	const Rect tower1{-450 * U, 450 * U, -350 * U, 120 * U};
	const Rect wing{-450 * U, 450 * U, 120 * U, 350 * U};
	const Rect tower2{-380 * U, 380 * U, -300 * U, 60 * U};
	const Rect tower3{-300 * U, 300 * U, -250 * U, 0 * U};
	const Rect plant{-200 * U, 60 * U, -200 * U, -60 * U};
	const i64 spireX = 240 * U, spireZ = -195 * U, spireHalf = 25 * U;
	const Rect spireBase{spireX - spireHalf, spireX + spireHalf, spireZ - spireHalf, spireZ + spireHalf};

	// The wing stands against the tower's +Z side for its 8 floors, so that
	// side of the tower starts above the wing's roof and the wing has no -Z side.
	b.block({tower1, 0, 13, {0, 0, 0, 8}, {tower2}});
	b.block({wing, 0, 8, {0, 0, never, 0}, {}});
	b.block({tower2, 13 * FloorH, 7, {0, 0, 0, 0}, {tower3}});
	b.block({tower3, 20 * FloorH, 4, {0, 0, 0, 0}, {plant, spireBase}});

	const i64 roof3 = 24 * FloorH;
	b.plainBox(Band, Roof, plant, roof3, roof3 + 90 * U);
	b.spire(spireX, spireZ, spireHalf, roof3, 2540 * U, 4 * U, 2700 * U);
}

// Appends v / scale as the shortest exact decimal.
void put(std::string& s, i64 v, i64 scale)
{
	if (v < 0)
	{
		s += '-';
		v = -v;
	}
	s += std::to_string(v / scale);
	i64 frac = v % scale;
	if (frac == 0)
		return;
	int digits = 0;
	for (i64 t = scale; t > 1; t /= 10)
		++digits;
	while (frac % 10 == 0)
	{
		frac /= 10;
		--digits;
	}
	std::string f = std::to_string(frac);
	s += '.';
	s.append(std::size_t(digits) - f.size(), '0');
	s += f;
}

// The engine reads X negated, so X is negated on the way out.
std::string objText(const Mesh& mesh, int detail)
{
	std::string s;
	s.reserve(64 * mesh.vertices().size() + 256);
	s += "# BO1, an office tower: make-building --detail " + std::to_string(detail) + "\n";
	s += "# " + std::to_string(mesh.triangles()) + " triangles\n";
	s += "mtllib BO1.mtl\n";
	for (const P& p : mesh.vertices())
	{
		s += "v ";
		put(s, -p.x, U);
		s += ' ';
		put(s, p.y, U);
		s += ' ';
		put(s, p.z, U);
		s += '\n';
	}
	for (const P& n : mesh.normals())
	{
		s += "vn ";
		put(s, -n.x, NormalScale);
		s += ' ';
		put(s, n.y, NormalScale);
		s += ' ';
		put(s, n.z, NormalScale);
		s += '\n';
	}
	for (int m = 0; m < MatCount; ++m)
	{
		const auto& faces = mesh.faces(m);
		std::size_t i = 0;
		for (int chunk = 0; i < faces.size(); ++chunk)
		{
			s += "g " + std::string(Materials[m].name) + "_" + std::to_string(chunk) + "\n";
			s += "usemtl " + std::string(Materials[m].name) + "\n";
			std::unordered_set<std::uint64_t> corners;
			for (; i < faces.size(); ++i)
			{
				const Face& f = faces[i];
				std::size_t added = 0;
				for (int k = 0; k < f.count; ++k)
					added += corners.count((std::uint64_t(f.v[k]) << 32) | std::uint64_t(f.n)) ? 0 : 1;
				if (corners.size() + added > MaxBufferVertices)
					break;
				for (int k = 0; k < f.count; ++k)
					corners.insert((std::uint64_t(f.v[k]) << 32) | std::uint64_t(f.n));
				// The loader reverses the corner order, so write it reversed.
				s += 'f';
				for (int k = 0; k < f.count; ++k)
				{
					const int v = f.v[k == 0 ? 0 : f.count - k];
					s += ' ' + std::to_string(v) + "//" + std::to_string(f.n);
				}
				s += '\n';
			}
		}
	}
	return s;
}

std::string mtlText()
{
	std::string s = "# BO1 materials: make-building\n";
	for (const MatDef& m : Materials)
	{
		// The loader truncates Kd * 255 to a byte, so aim at the middle of it.
		auto channel = [](int c) {
			std::string t;
			put(t, std::llround((c + 0.5) / 255.0 * 10000), 10000);
			return t;
		};
		const std::string rgb = channel(m.r) + " " + channel(m.g) + " " + channel(m.b);
		s += "\nnewmtl " + std::string(m.name) + "\n";
		s += "Ka " + rgb + "\nKd " + rgb + "\nKs 0 0 0\nillum 1\n";
	}
	return s;
}

bool writeFile(const std::filesystem::path& path, const std::string& text)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out.write(text.data(), std::streamsize(text.size()));
	out.close();
	return bool(out);
}

int fail(const std::string& message, int code = 2)
{
	std::fprintf(stderr, "make-building: %s\n", message.c_str());
	return code;
}

} // end anonymous namespace

int main(int argc, char** argv)
{
	int detail = 1;
	std::filesystem::path outDir = "media";
	for (int i = 1; i < argc; ++i)
	{
		const std::string arg = argv[i];
		if (arg == "-h" || arg == "--help")
		{
			std::printf("usage: make-building [--detail N] [--out DIR]\n"
					"  --detail N  windows of 2N x N panes, N from 1 (default) to %d\n"
					"  --out DIR   where BO1.obj and BO1.mtl go (default: media)\n",
					MaxDetail);
			return 0;
		}
		if (arg != "--detail" && arg != "--out")
			return fail("unknown argument '" + arg + "' (try --help)");
		if (i + 1 >= argc)
			return fail(arg + " needs a value");
		const std::string value = argv[++i];
		if (arg == "--out")
		{
			if (value.empty())
				return fail("--out needs a directory");
			outDir = value;
			continue;
		}
		char* end = nullptr;
		errno = 0;
		const long n = std::strtol(value.c_str(), &end, 10);
		if (value.empty() || *end != '\0' || errno != 0 || n < 1 || n > MaxDetail)
			return fail("--detail takes a whole number from 1 to " + std::to_string(MaxDetail) +
					", not '" + value + "'");
		detail = int(n);
	}

	Mesh mesh;
	build(mesh, detail);

	std::error_code ec;
	std::filesystem::create_directories(outDir, ec);
	if (ec)
		return fail("cannot create " + outDir.string() + ": " + ec.message(), 1);
	const auto obj = outDir / "BO1.obj", mtl = outDir / "BO1.mtl";
	if (!writeFile(obj, objText(mesh, detail)))
		return fail("cannot write " + obj.string(), 1);
	if (!writeFile(mtl, mtlText()))
		return fail("cannot write " + mtl.string(), 1);
	std::printf("%s: %ld triangles, %zu vertices\n", obj.string().c_str(), mesh.triangles(),
			mesh.vertices().size());
	return 0;
}
