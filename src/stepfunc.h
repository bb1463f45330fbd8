// The engine's two native step functions: standard motion and orbiting.
#pragma once

#include <cstdint>
#include <lua.hpp>

#include "geometry.h"

// Integrates acceleration into velocity and velocity into position, once per
// step, with the world's step length. `data` is not used.
void stepfunc_std(lua_State *L, void *body, intptr_t data);
// Orbits the body around its parent. `data` is the id of an argument table
// {target speed, start speed = 0, approach factor = 1} in eapi.idToObjectMap;
// the orbit's state lives in vel (current, target speed) and acc (radius, factor).
void stepfunc_rot(lua_State *L, void *body, intptr_t data);

struct Body;
// Gives a body without any step function the standard one, so that its
// velocity and acceleration take effect; other step functions stay.
void stepfunc_std_if_none(Body *b);
// A script's velocity and acceleration setters: the value, then the standard
// step function when the body has none, so that the body moves.
void stepfunc_set_vel(Body *b, vect_f vel);
void stepfunc_set_acc(Body *b, vect_f acc);
