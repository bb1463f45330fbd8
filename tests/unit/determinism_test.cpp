// Determinism: one fixed scene run for 600 world steps through the frame loop,
// with a 64-bit hash over every body's motion state after every step and over
// every collision handler call. The hash must equal the golden value below on
// every build (LuaJIT, and PUC Lua with the sanitizers).
//
// The scene: a main world with 20 ms steps holding 72 balls (standard step
// function, velocities, some with acceleration) in a walled box; a carrier
// body with an orbiting child (STEPFUNC_ROT) and, from 1 s on, a linked rider
// with a script step function; bodies whose positions animate in every body
// mode, one of them with an animated outline; script timers that add
// themselves again, native timers that do the same, timers of one body due
// in the same step (whose order changes the result), and one cancelled timer.
// Native handlers keep bodies inside the walls (with update calls) and make
// contacts the orbiter silences; script handlers bounce balls off each other,
// push them along a sweeping bar (which destroys one of them mid-phase) and
// turn their gravity. At 2 s a script timer creates a second world (10 ms
// steps, its own walls, handlers and timers), whose own step function
// destroys it 250 of its steps later.
//
// The scene's script arithmetic is plain +, -, * and / on numbers and %
// on whole numbers, so that LuaJIT and PUC Lua compute the same floats.
#include "eapi_fixture.h"
#include "sdl_events.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <map>
#include <sstream>
#include <unordered_map>

#include "eapi_C.h"

namespace
{

// ---- Hash ------------------------------------------------------------------------

// 64-bit FNV-1a over the bytes of 32-bit words, low byte first.
struct Fnv1a {
    uint64_t value = 14695981039346656037ull;
    void u32(uint32_t v)
    {
        for (int i = 0; i < 4; i++) {
            value ^= (v >> (8 * i)) & 0xFFu;
            value *= 1099511628211ull;
        }
    }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    // The bit pattern: -0 and 0 differ, and so would two NaNs.
    void f32(float v)
    {
        uint32_t bits;
        memcpy(&bits, &v, sizeof bits);
        u32(bits);
    }
    void vec(vect_f v)
    {
        f32(v.x);
        f32(v.y);
    }
    void text(const char *s)
    {
        for (; *s != '\0'; s++)
            u32(static_cast<unsigned char>(*s));
        u32(0);
    }
};

// Markers that keep the parts of the stream apart.
enum : uint32_t {
    MARK_FRAME = 0xF0F0F0F0u,
    MARK_WORLD = 0xE1E1E1E1u,
    MARK_CALL = 0xC0C0C0C0u,
    MARK_TIMER = 0x71717171u,
};

// ---- What the run saw ------------------------------------------------------------

struct Observed {
    Fnv1a hash;
    // Stable shape labels, given in order of creation by the scene.
    std::unordered_map<const Shape *, int> labels;
    int next_label = 0;
    unsigned unlabelled = 0; // shapes a handler saw that the scene never labelled

    unsigned native_calls = 0, script_calls = 0;
    unsigned first_calls = 0, update_calls = 0, separations = 0;
    unsigned empty_sides = 0;            // separation calls with a side gone
    unsigned native_silenced = 0;        // contacts a native handler silenced
    unsigned side_calls = 0;             // calls in the second world (its handler ids are 4, 6, 7)
    unsigned native_timer_fires[3] = {}; // by kind
};

Observed *run_state;

int label_of(const Shape *s)
{
    if (s == nullptr)
        return -1;
    auto it = run_state->labels.find(s);
    if (it == run_state->labels.end()) {
        run_state->unlabelled++;
        return -2;
    }
    return it->second;
}

// One handler call, as the handler received it. `handler` is the script
// handler's number or 100 + the native handler's id.
void note_call(int handler, const Shape *A, const Shape *B, bool is_new, const BB *box)
{
    Observed &r = *run_state;
    r.hash.u32(MARK_CALL);
    r.hash.i32(handler);
    r.hash.i32(label_of(A));
    r.hash.i32(label_of(B));
    r.hash.u32(is_new ? 1 : 0);
    r.hash.u32(box != nullptr ? 1 : 0);
    if (box != nullptr) {
        r.hash.i32(box->l);
        r.hash.i32(box->r);
        r.hash.i32(box->b);
        r.hash.i32(box->t);
    }
    if (is_new)
        r.first_calls++;
    else if (box != nullptr)
        r.update_calls++;
    else
        r.separations++;
    if (box == nullptr && (A == nullptr || B == nullptr))
        r.empty_sides++;
    if (handler == 4 || handler == 106 || handler == 107)
        r.side_calls++;
}

// ---- Native parts of the scene -----------------------------------------------------

// Native handler kinds (the low four bits of the data word; the id is above).
enum : int {
    KEEP_IN_X = 1, // A's body heads back towards x = 0 at no less than 10 units/s
    KEEP_IN_Y = 2, // the same along y
    REVERSE_B = 3, // a first contact reverses B's body; contacts with even labels are silenced
};

int native_handler(Shape *A, Shape *B, int is_new, BB *resolve, intptr_t data)
{
    const int id = static_cast<int>(data >> 4), kind = static_cast<int>(data & 15);
    run_state->native_calls++;
    note_call(100 + id, A, B, is_new != 0, resolve);
    if (A == nullptr || B == nullptr || resolve == nullptr)
        return 0; // a separation: nothing to do
    if (kind == KEEP_IN_X || kind == KEEP_IN_Y) {
        Body *body = A->body;
        const vect_f p = body_absolute_pos(body);
        vect_f v = GetVel(body);
        float &pos = kind == KEEP_IN_X ? v.x : v.y;
        const float at = kind == KEEP_IN_X ? p.x : p.y;
        const float speed = std::max(std::fabs(pos), 10.0f);
        pos = at < 0 ? speed : -speed;
        SetVel(body, v);
        return 0;
    }
    if (!is_new)
        return 0;
    vect_f v = GetVel(B->body);
    SetVel(B->body, vect_f{-v.x, -v.y});
    if (label_of(B) % 2 == 0) {
        run_state->native_silenced++;
        return 1;
    }
    return 0;
}

// Native timers that set themselves again: kind 1 turns its body's vertical
// acceleration around every 0.4 s, kind 2 its horizontal velocity every 0.07 s.
void native_timer(void *owner, intptr_t kind)
{
    Observed &r = *run_state;
    r.native_timer_fires[kind == 1 ? 1 : 2]++;
    r.hash.u32(MARK_TIMER);
    r.hash.i32(static_cast<int32_t>(kind));
    Body *b = static_cast<Body *>(owner);
    if (kind == 1) {
        vect_f a = GetAcc(b);
        SetAcc(b, vect_f{a.x, -a.y});
        body_add_timer(b, b, 0.4f, OBJTYPE_TIMER_C, reinterpret_cast<intptr_t>(native_timer), 1);
    } else {
        vect_f v = GetVel(b);
        SetVel(b, vect_f{-v.x, v.y});
        body_add_timer(b, b, 0.07f, OBJTYPE_TIMER_C, reinterpret_cast<intptr_t>(native_timer), 2);
    }
}

// ---- Script functions the scene calls (globals, not part of eapi) ---------------------

// t_label(shape) -> label: the next label for a new shape.
int t_label(lua_State *L)
{
    const Shape *s = static_cast<const Shape *>(lua_touserdata(L, 1));
    run_state->labels[s] = ++run_state->next_label;
    lua_pushinteger(L, run_state->next_label);
    return 1;
}

// t_label_body(body): labels the body's shapes (a clone's copies) in list order.
int t_label_body(lua_State *L)
{
    const Body *b = static_cast<const Body *>(lua_touserdata(L, 1));
    for (const Shape *s = b->shapes; s != nullptr; s = s->next)
        run_state->labels[s] = ++run_state->next_label;
    return 0;
}

// t_lab(shape) -> label.
int t_lab(lua_State *L)
{
    lua_pushinteger(L, label_of(static_cast<const Shape *>(lua_touserdata(L, 1))));
    return 1;
}

// t_note(handler number, A, B, box, new): a script handler's call.
int t_note(lua_State *L)
{
    BB box{};
    const bool has_box = lua_istable(L, 4);
    if (has_box) {
        int *fields[] = {&box.l, &box.r, &box.b, &box.t};
        const char *names[] = {"l", "r", "b", "t"};
        for (int i = 0; i < 4; i++) {
            lua_getfield(L, 4, names[i]);
            *fields[i] = static_cast<int>(lua_tointeger(L, -1));
            lua_pop(L, 1);
        }
    }
    run_state->script_calls++;
    note_call(static_cast<int>(lua_tointeger(L, 1)),
              static_cast<const Shape *>(lua_touserdata(L, 2)),
              static_cast<const Shape *>(lua_touserdata(L, 3)), lua_toboolean(L, 5) != 0,
              has_box ? &box : nullptr);
    return 0;
}

// t_collide(world, group A, group B, function id, argument id, update, priority):
// a script handler, its ids made by eapi.__NewId.
int t_collide(lua_State *L)
{
    World *w = static_cast<World *>(lua_touserdata(L, 1));
    group_set_handler(w, group_get(w, lua_tostring(L, 2)), group_get(w, lua_tostring(L, 3)),
                      HANDLER_LUA, lua_tointeger(L, 4), static_cast<int>(lua_tointeger(L, 6)),
                      static_cast<int>(lua_tointeger(L, 7)), lua_tointeger(L, 5));
    return 0;
}

// t_collide_c(world, group A, group B, id, kind, update, priority): a native handler.
int t_collide_c(lua_State *L)
{
    World *w = static_cast<World *>(lua_touserdata(L, 1));
    const intptr_t data = lua_tointeger(L, 4) * 16 + lua_tointeger(L, 5);
    group_set_handler(w, group_get(w, lua_tostring(L, 2)), group_get(w, lua_tostring(L, 3)),
                      HANDLER_C, reinterpret_cast<intptr_t>(native_handler),
                      static_cast<int>(lua_tointeger(L, 6)), static_cast<int>(lua_tointeger(L, 7)),
                      data);
    return 0;
}

// t_native_timer(body, seconds, kind).
int t_native_timer(lua_State *L)
{
    Body *b = static_cast<Body *>(lua_touserdata(L, 1));
    body_add_timer(b, b, static_cast<float>(lua_tonumber(L, 2)), OBJTYPE_TIMER_C,
                   reinterpret_cast<intptr_t>(native_timer), lua_tointeger(L, 3));
    return 0;
}

// ---- The scene ---------------------------------------------------------------------

constexpr const char *SCENE = R"lua(
main = eapi.NewWorld('main', 20, {l = -480, r = 480, b = -360, t = 360}, 48)
W = main
count = {t1 = 0, anim = 0, side_ticks = 0, side_steps = 0, patrol = 0, after = 0,
         silenced = 0, destroyed = 0, cloned = 0, linked = 0, unlinked = 0, canceled = 0,
         ties = 0}

function shape(body, rect, group)
    local s = eapi.NewShape(body, nil, rect, group)
    t_label(s)
    return s
end

-- A script handler: its function and its number (passed first) as ids.
function handle(world, a, b, func, no, update, priority)
    t_collide(world, a, b, eapi.__NewId(func), eapi.__NewId(no), update, priority)
end

-- ---- Walls: the box x in [-240, 240], y in [-180, 180] ----
local function wall(x, y, rect, group)
    shape(eapi.NewBody(W, {x, y}), rect, group)
end
wall(-280, -220, {l = 0, r = 40, b = 0, t = 440}, 'wallx')
wall(240, -220, {l = 0, r = 40, b = 0, t = 440}, 'wallx')
wall(-240, -220, {l = 0, r = 480, b = 0, t = 40}, 'wally')
wall(-240, 180, {l = 0, r = 480, b = 0, t = 40}, 'wally')

-- ---- 72 balls ----
balls, alive, index, accOf = {}, {}, {}, {}
for row = 0, 5 do
    for col = 0, 11 do
        local i = row * 12 + col + 1
        local b = eapi.NewBody(W, {-222 + col * 37 + row * 3, -160 + row * 52 + col * 2})
        if i % 4 == 0 then
            eapi.SetStepC(b, eapi.STEPFUNC_STD)
        end
        eapi.SetVel(b, {((col * 7 + row * 5) % 11 - 5) * 9.5 + 1.25,
                        ((col * 3 + row * 11) % 13 - 6) * 7.25 - 0.5})
        local a = {x = 0, y = 0}
        if i % 3 == 0 then
            a = {x = 0, y = -15.5}
        elseif i % 5 == 0 then
            a = {x = 4.25, y = 0}
        end
        if a.x ~= 0 or a.y ~= 0 then
            eapi.SetAcc(b, a)
        end
        accOf[b] = a
        shape(b, {l = 0, r = 8, b = 0, t = 8}, 'ball')
        balls[i], alive[i], index[b] = b, true, i
    end
end

-- ---- A carrier with an orbiting child; a rider joins it at 1 s ----
carrier = eapi.NewBody(W, {20, 40})
shape(carrier, {l = -12, r = 12, b = -12, t = 12}, 'carrier')
eapi.SetVel(carrier, {31.5, -17.25})
eapi.SetAcc(carrier, {0, 20})
t_native_timer(carrier, 0.4, 1)
eapi.SetAfterStep(carrier, function(body)
    count.after = count.after + 1
    local v = eapi.GetVel(body)
    if v.y < -45 then
        eapi.SetVelY(body, -45)
    elseif v.y > 45 then
        eapi.SetVelY(body, 45)
    end
end)
orbiter = eapi.NewBody(carrier, {36, 0})
eapi.SetStepC(orbiter, eapi.STEPFUNC_ROT, {2.5, 0.5, 0.125})
shape(orbiter, {l = -6, r = 6, b = -6, t = 6}, 'orb')

-- Moves the body by (dx, dy) in every step, turning back beyond +-lim.
local function patrol(arg, body)
    count.patrol = count.patrol + 1
    local p = eapi.GetPos(body)
    if (p.x > arg.lim and arg.dx > 0) or (p.x < -arg.lim and arg.dx < 0) then
        arg.dx = -arg.dx
    end
    if (p.y > arg.lim and arg.dy > 0) or (p.y < -arg.lim and arg.dy < 0) then
        arg.dy = -arg.dy
    end
    eapi.SetPos(body, {p.x + arg.dx, p.y + arg.dy})
end
rider = eapi.NewBody(W, {-100, 100})
eapi.SetStep(rider, patrol, {dx = 0.75, dy = -0.5, lim = 60})
shape(rider, {l = -5, r = 5, b = -5, t = 5}, 'zone')
guard = eapi.NewBody(W, {150, -120})
eapi.SetStep(guard, patrol, {dx = -1.25, dy = 0.375, lim = 170})
shape(guard, {l = -10, r = 10, b = -4, t = 4}, 'zone')

-- ---- Animated positions ----
sweeper = eapi.NewBody(W, {-180, -100})
eapi.AnimatePos(sweeper, eapi.ANIM_LOOP, {180, -100}, 3)
shape(sweeper, {l = 0, r = 24, b = 0, t = 16}, 'sweep')

anim = eapi.NewBody(W, {-120, 40})
eapi.AnimatePos(anim, eapi.ANIM_CLAMP_EASEIN, {120, -60}, 1.5)
shape(anim, {l = -15, r = 15, b = -8, t = 8}, 'zone')
local targets = {{x = -120, y = 40}, {x = 120, y = -60}, {x = 0, y = 130}}
-- Every 1.6 s a new animation, through modes 1 to 5, starting 0.1 s later.
local function reanimate(name, body)
    count.anim = count.anim + 1
    local n = count.anim
    eapi.AnimatePos(body, 1 + n % 5, targets[1 + n % 3], 1.25, 0.1)
    eapi.AddTimer(body, 1.6, reanimate, name)
end
eapi.AddTimer(anim, 1.6, reanimate, 'anim')

bob = eapi.NewBody(W, {-60, -150})
eapi.AnimatePos(bob, eapi.ANIM_CLAMP_EASEOUT, {60, 150}, 4)
bobShape = shape(bob, {l = -10, r = 10, b = -6, t = 6}, 'zone')

-- ---- Handlers ----
t_collide_c(W, 'ball', 'wallx', 1, 1, 1, 0)
t_collide_c(W, 'ball', 'wally', 2, 2, 1, 0)
t_collide_c(W, 'carrier', 'wallx', 3, 1, 1, 0)
t_collide_c(W, 'carrier', 'wally', 5, 2, 1, 0)
t_collide_c(W, 'orb', 'ball', 8, 3, 1, 2)

-- Balls bounce off each other; some pairs are silenced by their labels.
handle(W, 'ball', 'ball', function(no, A, B, box, new)
    t_note(no, A, B, box, new)
    if not new then
        return false
    end
    local b = eapi.GetBody(A)
    local v = eapi.GetVel(b)
    eapi.SetVel(b, {-v.x, -v.y})
    if (t_lab(A) + t_lab(B)) % 5 == 0 then
        count.silenced = count.silenced + 1
        return true
    end
    return false
end, 1, 1, 1)

-- The sweeper lifts what it touches, in every step; its 40th push destroys
-- the ball instead, in the middle of the collision phase.
local pushes = 0
handle(W, 'sweep', 'ball', function(no, A, B, box, new)
    t_note(no, A, B, box, new)
    if B == nil or box == nil then
        return false
    end
    local b = eapi.GetBody(B)
    pushes = pushes + 1
    if pushes == 40 then
        if index[b] then
            alive[index[b]] = false
        end
        count.destroyed = count.destroyed + 1
        eapi.Destroy(b)
        return false
    end
    local v = eapi.GetVel(b)
    if v.y < 60 then
        eapi.SetVelY(b, v.y + 2.5)
    end
    return false
end, 2, 1, 3)

-- Zones turn the gravity of the balls they meet.
handle(W, 'zone', 'ball', function(no, A, B, box, new)
    t_note(no, A, B, box, new)
    if not new then
        return false
    end
    local b = eapi.GetBody(B)
    local a = accOf[b]
    if a.y == 0 then
        a = {x = a.x, y = -6.5}
    else
        a = {x = a.x, y = -a.y}
    end
    accOf[b] = a
    eapi.SetAcc(b, a)
    return false
end, 3, 0, 0)

-- ---- Timers ----
-- Every 0.25 s: pause one ball (resuming the last one) and turn another around.
local pausedIndex = nil
local function tick(name, owner)
    count.t1 = count.t1 + 1
    local k = count.t1
    if pausedIndex and alive[pausedIndex] then
        eapi.Resume(balls[pausedIndex])
    end
    pausedIndex = nil
    local i = (k * 7) % 72 + 1
    if alive[i] then
        eapi.Pause(balls[i])
        pausedIndex = i
    end
    local j = (k * 5) % 72 + 1
    if alive[j] then
        local v = eapi.GetVel(balls[j])
        eapi.SetVelX(balls[j], -v.x)
    end
    eapi.AddTimer(owner, 0.25, tick, name)
end
eapi.AddTimer(W, 0.25, tick, 't1')

eapi.AddTimer(W, 1, function()
    eapi.Link(rider, carrier)
    count.linked = count.linked + 1
end)

local never = eapi.AddTimer(W, 5, function()
    count.canceled = count.canceled + 1
end)

eapi.AddTimer(W, 4, function()
    if alive[10] then
        local c = eapi.Clone(balls[10])
        t_label_body(c)
        local v = eapi.GetVel(c)
        eapi.SetVel(c, {-v.x, v.y + 5})
        accOf[c] = accOf[balls[10]]
        count.cloned = count.cloned + 1
    end
    eapi.CancelTimer(never)
    eapi.AnimatePos(bob, eapi.ANIM_CLAMP_EASEINOUT, {-150, 20}, 2.5)
end)

eapi.AddTimer(W, 7, function()
    eapi.Unlink(rider)
    count.unlinked = count.unlinked + 1
    eapi.AnimatePos(bob, eapi.ANIM_CLAMP, {100, -100}, 1.75, 0.5)
end)

-- Timers of one body due in the same step run in list order, which depends on
-- where each was inserted (at the head, in the middle, at the tail); the two
-- kinds give different results in different orders.
local function add(_, body)
    count.ties = count.ties + 1
    local v = eapi.GetVel(body)
    eapi.SetVelX(body, v.x + 12.5)
end
local function halve(_, body)
    count.ties = count.ties + 1
    local v = eapi.GetVel(body)
    eapi.SetVelX(body, v.x * 0.5)
end
eapi.AddTimer(balls[30], 1.5, add, 'x')
eapi.AddTimer(balls[30], 1.5, halve, 'y')
eapi.AddTimer(balls[30], 0.5, add, 'p')
eapi.AddTimer(balls[30], 3, halve, 'q')
eapi.AddTimer(balls[30], 1.5, add, 'z')
eapi.AddTimer(balls[30], 3, add, 'r')

-- ---- The second world, made at 2 s; its own step function ends it ----
function makeSide()
    local S = eapi.NewWorld('side', 10, {l = -256, r = 256, b = -256, t = 256}, 32)
    local function sideWall(x, y, rect, group)
        shape(eapi.NewBody(S, {x, y}), rect, group)
    end
    sideWall(-90, -90, {l = 0, r = 30, b = 0, t = 180}, 'pwx')
    sideWall(60, -90, {l = 0, r = 30, b = 0, t = 180}, 'pwx')
    sideWall(-60, -90, {l = 0, r = 120, b = 0, t = 30}, 'pwy')
    sideWall(-60, 60, {l = 0, r = 120, b = 0, t = 30}, 'pwy')
    local pbs = {}
    for r = 0, 2 do
        for c = 0, 2 do
            local i = r * 3 + c
            local p = eapi.NewBody(S, {-45 + c * 35 + r * 2, -45 + r * 35 + c})
            eapi.SetVel(p, {(i % 4 - 1.5) * 30, (2 - i % 5) * 25 + 6.5})
            shape(p, {l = 0, r = 10, b = 0, t = 10}, 'p')
            pbs[i + 1] = p
        end
    end
    t_collide_c(S, 'p', 'pwx', 6, 1, 1, 0)
    t_collide_c(S, 'p', 'pwy', 7, 2, 1, 0)
    handle(S, 'p', 'p', function(no, A, B, box, new)
        t_note(no, A, B, box, new)
        if new then
            local b = eapi.GetBody(A)
            local v = eapi.GetVel(b)
            eapi.SetVel(b, {-v.x, -v.y})
        end
        return false
    end, 4, 0, 0)
    t_native_timer(pbs[1], 0.07, 2)
    local doom = eapi.NewBody(S, {0, 0})
    eapi.SetStep(doom, function(arg, body)
        arg.n = arg.n + 1
        count.side_steps = arg.n
        if arg.n == 250 then
            eapi.Destroy(eapi.GetWorld(body))
        end
    end, {n = 0})
    -- Every 0.05 s one body's velocity turns a quarter.
    local function sideTick(j, owner)
        count.side_ticks = count.side_ticks + 1
        local v = eapi.GetVel(pbs[j])
        eapi.SetVel(pbs[j], {v.y, -v.x})
        eapi.AddTimer(owner, 0.05, sideTick, j % 9 + 1)
    end
    eapi.AddTimer(S, 0.05, sideTick, 1)
end
eapi.AddTimer(W, 2, makeSide)
)lua";

// ---- Frame clock -------------------------------------------------------------------

// 0, 20, 40, ... ms: with 20 ms steps every frame runs exactly one main step.
uint32_t next_tick;
uint32_t scene_ticks(void)
{
    const uint32_t now = next_tick;
    next_tick += 20;
    return now;
}

constexpr int STEPS = 600;

// ---- Fixture -----------------------------------------------------------------------

// With collision_dist 0 the crowded main world (most of its shapes search) is
// searched cell by cell, and the second world, with few searching shapes,
// shape by shape: the run goes through both ways of gathering candidates.
class Determinism : public EapiFixture
{
  protected:
    void SetUp() override
    {
        EapiFixture::SetUp();
        config.collision_dist = 0;
        sdl_events_init();
        gameloop_reset();
        next_tick = 0;
        gameloop_set_ticks(scene_ticks);
        gameloop_set_draw(FrameDraw{+[]() {}, +[](Camera *) {}, +[](Camera *) {}});
        run_state = &state;
        lua_register(L, "t_label", t_label);
        lua_register(L, "t_label_body", t_label_body);
        lua_register(L, "t_lab", t_lab);
        lua_register(L, "t_note", t_note);
        lua_register(L, "t_collide", t_collide);
        lua_register(L, "t_collide_c", t_collide_c);
        lua_register(L, "t_native_timer", t_native_timer);
    }
    void TearDown() override
    {
        gameloop_set_ticks(nullptr);
        gameloop_set_draw(FrameDraw{});
        EapiFixture::TearDown();
        SDL_Quit();
        run_state = nullptr;
    }

    // Every body under b, depth first in child-list order: its depth, relative
    // position (read without collapsing a finished animation), velocity,
    // acceleration, step count and pause state.
    void hash_tree(Body *b, int depth)
    {
        for (Body *c = b->children; c != nullptr; c = c->next) {
            vect_f pos;
            prop_eval_vectf(c->pos, body_time(c), PROP_MODES_BODY_POS, &pos);
            state.hash.i32(depth);
            state.hash.vec(pos);
            state.hash.vec(c->vel);
            state.hash.vec(c->acc);
            state.hash.u32(c->step);
            state.hash.u32(body_active(c) ? 0 : 1);
            hash_tree(c, depth + 1);
        }
    }
    void hash_world(World *w)
    {
        state.hash.u32(MARK_WORLD);
        state.hash.text(w->name);
        state.hash.u32(w->static_body.step);
        hash_tree(&w->static_body, 0);
    }

    Observed state;
};

std::string hex(uint64_t v)
{
    std::ostringstream out;
    out << "0x" << std::hex << std::setw(16) << std::setfill('0') << v;
    return out.str();
}

} // namespace

// The value of the hash after 600 steps of the scene. Any change to what the
// simulation does (motion, animation, timers, callback order, contacts, the
// values handlers receive) changes it. It is the same on Linux x86 and x86-64:
// the orbiting child's step uses the engine's own acos, sin and cos, where the
// C libraries' single-precision ones differ in the last bit between platforms.
constexpr uint64_t kGolden = 0xd0de12758fbb4456ull;

TEST_F(Determinism, SceneHashesToTheGoldenValueAfter600Steps)
{
    ok(SCENE);
    World *main_world = global<World>("main");
    ASSERT_NE(main_world, nullptr);
    // Outline animation has no script function: the bob's box widens and
    // narrows every 1.5 s.
    shape_anim_def(global<Shape>("bobShape"), ANIM_LOOP, ShapeDef{BB{-24, 24, -6, 6}}, 1.5f, 0.0f);

    int side_first = -1, side_last = -1;
    for (int frame = 0; frame < STEPS; frame++) {
        const unsigned before = main_world->static_body.step;
        run_game(L);
        ASSERT_EQ(main_world->static_body.step, before + 1) << "frame " << frame;
        state.hash.u32(MARK_FRAME);
        state.hash.i32(frame);
        // The main world, then any other live world (the pool lists newest first).
        hash_world(main_world);
        for (World *w = static_cast<World *>(mp_first(&mp_world)); w != nullptr;
             w = static_cast<World *>(mp_next(w))) {
            if (w == main_world || w->killme)
                continue;
            EXPECT_STREQ(w->name, "side");
            hash_world(w);
            if (side_first < 0)
                side_first = frame;
            side_last = frame;
        }
    }

    // The scene's own counters.
    static const char *const names[] = {
        "t1",        "anim",   "side_ticks", "side_steps", "patrol",   "after", "silenced",
        "destroyed", "cloned", "linked",     "unlinked",   "canceled", "ties"};
    std::map<std::string, int> count;
    std::ostringstream summary;
    for (const char *name : names) {
        count[name] = std::stoi(ok(std::string("return count.") + name));
        summary << name << " " << count[name] << ", ";
    }
    summary << "native calls " << state.native_calls << ", script calls " << state.script_calls
            << ", first " << state.first_calls << ", update " << state.update_calls
            << ", separations " << state.separations << ", empty sides " << state.empty_sides
            << ", natively silenced " << state.native_silenced << ", second world "
            << state.side_calls << ", native timers " << state.native_timer_fires[1] << " + "
            << state.native_timer_fires[2] << ", second world frames " << side_first << ".."
            << side_last;
    EXPECT_EQ(state.hash.value, kGolden) << "the scene hashes to " << hex(state.hash.value) << "\n"
                                         << summary.str();

    // The scene did what it is there for. Calls: both kinds of handler, first
    // contacts, updates and separations by the hundred, in both worlds.
    EXPECT_EQ(main_world->static_body.step, static_cast<unsigned>(STEPS));
    EXPECT_EQ(state.unlabelled, 0u);
    EXPECT_GT(state.native_calls, 200u) << summary.str();
    EXPECT_GT(state.script_calls, 800u) << summary.str();
    EXPECT_GT(state.first_calls, 400u) << summary.str();
    EXPECT_GT(state.update_calls, 200u) << summary.str();
    EXPECT_GT(state.separations, 400u) << summary.str();
    EXPECT_GT(state.side_calls, 40u) << summary.str();
    // Silenced contacts, and a separation from the ball destroyed mid-phase.
    EXPECT_GT(state.native_silenced, 0u) << summary.str();
    EXPECT_GT(count["silenced"], 0) << summary.str();
    EXPECT_EQ(count["destroyed"], 1) << summary.str();
    EXPECT_GE(state.empty_sides, 1u) << summary.str();
    // Timers, each adding itself again: t1 every 0.25 s (12.5 steps, due after
    // 13), the animator every 1.6 s, the carrier's native timer every 0.4 s;
    // in the second world the native timer every 7 and the script timer every
    // 5 of its 250 steps (the 50th was due in the step that ended the world,
    // after its step functions). The cancelled timer never ran.
    EXPECT_EQ(count["t1"], 46) << summary.str();
    EXPECT_EQ(count["anim"], 7) << summary.str();
    EXPECT_EQ(state.native_timer_fires[1], 30u) << summary.str();
    EXPECT_EQ(state.native_timer_fires[2], 35u) << summary.str();
    EXPECT_EQ(count["side_ticks"], 49) << summary.str();
    EXPECT_EQ(count["canceled"], 0) << summary.str();
    EXPECT_EQ(count["ties"], 6) << summary.str();
    // Script step and after-step functions ran in every step.
    EXPECT_EQ(count["patrol"], 2 * STEPS) << summary.str();
    EXPECT_EQ(count["after"], STEPS) << summary.str();
    EXPECT_EQ(count["cloned"], 1) << summary.str();
    EXPECT_EQ(count["linked"], 1) << summary.str();
    EXPECT_EQ(count["unlinked"], 1) << summary.str();
    // The second world was made in main step 100 (frame 99), ended itself in
    // its 250th step and was released in that frame.
    EXPECT_EQ(count["side_steps"], 250) << summary.str();
    EXPECT_EQ(side_first, 99) << summary.str();
    EXPECT_EQ(side_last, 222) << summary.str();
    EXPECT_EQ(in_use(&mp_world), 1u);
    // The orbiting child keeps its distance from the moving carrier.
    const vect_f orbit = body_pos(global<Body>("orbiter"));
    EXPECT_NEAR(std::sqrt(orbit.x * orbit.x + orbit.y * orbit.y), 36.0f, 0.01f);
}
