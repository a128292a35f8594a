#pragma once

#include <string>
#include <vector>

#include <irrlicht.h>

#include <imposter/CaptureBudget.h>

class ImposterAtlas;
class ImposterManager;

//! Distance between neighbouring buildings' centres, in units.
const irr::f32 CitySpacing = 2000.f;

//! Colour the city's frame loop clears to, and every capture clears the window to.
/** The demo's sky: a capture's own clear then shows nothing. */
const irr::video::SColor CityClearColor(0, 0, 150, 255);

//! The city camera's depth range: across the largest grid, no finer up close than needed.
const irr::f32 CityNearValue = 10.f;
const irr::f32 CityFarValue = 300000.f;

//! The lit city's light: the sun's diffuse colour, and the ambient light of the scene.
/** Together about the mesh's own colours on a wall facing the sun, darker
on the walls turned from it. */
const irr::video::SColorf CitySunColor(0.65f, 0.63f, 0.58f);
const irr::video::SColorf CityAmbientColor(0.5f, 0.5f, 0.53f);

//! How high the lit city's sun stands, degrees above the horizon, and how fast it turns about
//! the vertical while it moves, degrees a second.
const irr::f32 CitySunElevation = 50.f;
const irr::f32 CitySunTurnSpeed = 10.f;

//! The lit city's ground: its colour, and how far it reaches beyond the grid on every side.
const irr::video::SColor CityGroundColor(255, 74, 82, 92);
const irr::f32 CityGroundMargin = 150000.f;

//! In a city with vanes, one building in CityVaneEvery, chosen by its index, carries one on
//! its roof, turning
//! about its middle at CityVaneTurnSpeed degrees a second.
const irr::u32 CityVaneEvery = 10;
const irr::f32 CityVaneTurnSpeed = 60.f;

//! A square grid of the demo's building, each turned, scaled and stretched
//! in height its own way, each with its imposter manager, all managers
//! sharing one image atlas (or one capture budget).
/** Every building is a node of the one mesh the demo loads, "media/BO1.obj",
placed, turned about Y by any angle, scaled by 0.7 to 1.1 and stretched in
height by 0.6 to 1.5, the same for the same index in every city. Row 0 lies
along X at Z 0; the rows go on towards +Z, the grid centred on X 0.

By default the city is unlit, on the sky alone, as the benchmark's earlier
figures were measured. Lit (setLit), it stands on a ground under a sun, a
directional light, and the scene's ambient light; the sun stays where it is
until setSunMoving starts it turning about the vertical. */
class City
{
public:
	//! Where the managers keep their pictures.
	enum E_PICTURE_STORE
	{
		//! In tiles of one ImposterAtlas, drawn a draw call a page: the default.
		EPS_ATLAS,
		//! Each in a render target of its own, drawn by an imposter node of its own;
		//! the managers share one CaptureBudget.
		EPS_OWN_TARGETS
	};

	explicit City(E_PICTURE_STORE store = EPS_ATLAS);

	//! Deletes the managers, which give back what they hold and made, then the atlas or budget.
	~City();

	//! Whether build lights the city: the sun, the ambient light, the ground, lit materials.
	/** Call before build; off by default. */
	void setLit(bool lit) { Lit = lit; }
	bool isLit() const { return Lit; }

	//! Whether build gives one building in CityVaneEvery a vane on its roof, turned by an animator.
	/** Call before build; off by default. The vanes stand still until setVanesTurning. */
	void setVanes(bool vanes) { Vanes = vanes; }

	//! Adds buildings buildings to the device's scene, and their managers.
	/** The rows hold ceil(sqrt(buildings)) buildings, the last one the rest.
	The scene's active camera must exist: the managers keep it active.
	\return False, with nothing added, when the mesh is refused; problem, if
	not null, then holds the user's line. */
	bool build(irr::IrrlichtDevice* device, irr::u32 buildings, std::string* problem = 0);

	//! Starts a frame for the capture budget, updates every manager and takes the frame's pictures.
	/** Call once a frame between beginScene and drawAll, as a single
	manager's update. */
	void update();

	//! Starts or stops the lit city's sun turning about the vertical, from where it stands now.
	/** Still by default, so that a still camera takes no pictures; nothing
	in an unlit city. The scene's drawAll moves it, on the device's time. */
	void setSunMoving(bool moving);
	bool isSunMoving() const { return SunMoving; }

	//! Starts or stops the vanes turning, from where they stand now; nothing in a city without vanes.
	void setVanesTurning(bool turning);

	//! Milliseconds the managers' updates of the last update() took, by the steady clock; not the captures.
	irr::f64 getUpdateMilliseconds() const { return UpdateMilliseconds; }

	//! Buildings shown as themselves, and as imposters, after the last update, in view or not.
	irr::u32 getMeshCount() const;
	irr::u32 getImposterCount() const;

	//! Of those, the ones the last drawAll drew: not culled by the active camera's view.
	irr::u32 getDrawnMeshCount() const;
	irr::u32 getDrawnImposterCount() const;

	//! Buildings whose manager has no render target: always drawn as meshes.
	/** All of them on a driver that renders into no textures; those whose
	render target the driver refused otherwise. */
	irr::u32 getBuildingsWithoutRenderTarget() const;

	//! The centre of the grid at ground level.
	irr::core::vector3df getCentre() const;

	//! Length of the grid along X and along Z, from the first building's centre to the last's.
	irr::core::vector2df getExtent() const;

	//! Where the city's camera starts: in front of the middle of the first row, 6000 units out.
	irr::core::vector3df getStartPosition() const;

	//! What it looks at: above the grid's centre.
	irr::core::vector3df getStartTarget() const;

	//! The capture budget the managers share, to set its order and limits; made by build.
	CaptureBudget& getBudget() { return *Budget; }

	//! The same as an atlas, or null when the managers have render targets of their own.
	ImposterAtlas* getAtlas() const { return Atlas; }

	const std::vector<irr::scene::IMeshSceneNode*>& getBuildings() const { return Buildings; }

	//! The lit city's sun and ground, null in an unlit one; the vanes, none without them.
	irr::scene::ILightSceneNode* getSun() const { return Sun; }
	irr::scene::IMeshSceneNode* getGround() const { return Ground; }
	const std::vector<irr::scene::IMeshSceneNode*>& getVanes() const { return VaneNodes; }
	const std::vector<ImposterManager*>& getManagers() const { return Managers; }

private:
	//! Adds the sun, the ambient light and the ground under the grid.
	void addSunAndGround();
	//! Puts a vane on the roof of building.
	void addVane(irr::scene::IMeshSceneNode* building);

	E_PICTURE_STORE Store;
	bool Lit;
	bool Vanes;
	bool SunMoving;
	//! Owned; the atlas, when there is one, is the budget.
	CaptureBudget* Budget;
	ImposterAtlas* Atlas;
	//! The scene manager owns the nodes; the city owns the managers.
	std::vector<irr::scene::IMeshSceneNode*> Buildings;
	std::vector<ImposterManager*> Managers;
	//! Scene nodes, owned by the scene manager; null in an unlit city.
	irr::scene::ILightSceneNode* Sun;
	irr::scene::IMeshSceneNode* Ground;
	std::vector<irr::scene::IMeshSceneNode*> VaneNodes;
	irr::u32 Columns;
	irr::u32 Rows;
	irr::scene::ISceneManager* SceneManager;
	irr::f64 UpdateMilliseconds;
};
