-- eapi.lua: the support library every pomyl game carries beside config.lua.
--
-- The engine calls back into scripts only through eapi.__CallFunc, passing
-- integer ids instead of Lua values. This library hands out those ids: a
-- function or argument given to a wrapper is stored in eapi.idToObjectMap
-- under a fresh id, and __CallFunc looks both up again when the engine calls.
--
-- Who releases an id:
--   * a timer's ids: this library when the timer fires (__CallFunc is told so),
--     the engine when the timer is cancelled or destroyed with its body;
--   * step and after-step ids (and a native step's argument table): the
--     engine, when no body holds them any more -- the callback was replaced or
--     removed, or the body destroyed; a clone holds its source's ids too;
--   * input binding and collision handler ids: this library, when the binding
--     or handler is replaced or removed, and for handlers of a world that no
--     longer exists, at the next Collide.
-- Clear releases every id.
--
-- Calling convention of callbacks: the argument given with the callback, when
-- there is one, comes first; then the event's own values.
--
-- The game-facing reference of every eapi function is docs/eapi.md.

eapi.idToObjectMap = {}

local nextId = 0

-- Stores a value in the id map and returns its id (0 stands for nil).
function eapi.__NewId(value)
    if value == nil then
        return 0
    end
    nextId = nextId + 1
    eapi.idToObjectMap[nextId] = value
    return nextId
end

-- Drops an id from the map; 0 (no value) is ignored.
function eapi.__FreeId(id)
    if id and id ~= 0 then
        eapi.idToObjectMap[id] = nil
    end
end

local NewId, FreeId = eapi.__NewId, eapi.__FreeId

-- The engine's one way into scripts: funcId and argId come from __NewId,
-- isTimer is true only for a timer (whose ids are then released here), the
-- rest are the event's own values.
function eapi.__CallFunc(funcId, argId, isTimer, ...)
    local map = eapi.idToObjectMap
    local func = map[funcId]
    if isTimer then
        map[funcId] = nil
    end
    if argId ~= 0 then
        local arg = map[argId]
        if isTimer then
            map[argId] = nil
        end
        return func(arg, ...)
    end
    return func(...)
end

-- The wrappers below call the engine through pcall with their ids held in
-- locals, so a successful call makes no table of its own (AddTimer runs on
-- every firing of a repeating timer). If the engine refuses a call, the ids
-- just made are released and the error is raised again at the game's line.

-- A table counts when its metatable has __call: any other would only fail
-- when the engine calls it, far from the game's line.
local function CheckCallable(level, func, what)
    if type(func) == "function" then
        return
    end
    local mt = type(func) == "table" and getmetatable(func)
    if type(mt) ~= "table" or rawget(mt, "__call") == nil then
        error(what .. " must be a function, got " .. type(func) .. ".", level + 1)
    end
end

-- ---- Timers -----------------------------------------------------------------

-- Calls func(arg, obj) -- or func(obj) without arg -- after `when` seconds of
-- obj's time. Returns a handle for eapi.CancelTimer.
function eapi.AddTimer(obj, when, func, arg)
    CheckCallable(2, func, "Timer function")
    local funcId, argId = NewId(func), NewId(arg)
    local ok, handle = pcall(eapi.__AddTimer, obj, when, funcId, argId)
    if not ok then
        FreeId(funcId)
        FreeId(argId)
        error(handle, 2)
    end
    return handle
end

-- ---- Step functions ---------------------------------------------------------

-- Turns a callback slot as the engine reports it back into Lua values.
local function StepValues(func, argId)
    local map = eapi.idToObjectMap
    if type(func) == "number" then
        func = map[func]
    end
    if argId ~= 0 then
        return func, map[argId]
    end
    return func, nil
end

local function SetCallback(setter, obj, func, arg)
    if func ~= nil then
        CheckCallable(3, func, "Step function")
    end
    local funcId, argId = NewId(func), NewId(arg)
    local set, msg = pcall(setter, obj, funcId, argId)
    if not set then
        FreeId(funcId)
        FreeId(argId)
        error(msg, 3)
    end
end

-- Calls func(arg, obj) -- or func(obj) -- in every step of obj's world, before
-- timers and collisions; nil removes it.
function eapi.SetStep(obj, func, arg)
    SetCallback(eapi.__SetStep, obj, func, arg)
end

-- The same at the end of every step, after collisions.
function eapi.SetAfterStep(obj, func, arg)
    SetCallback(eapi.__SetAfterStep, obj, func, arg)
end

-- Gives obj a native step function: eapi.STEPFUNC_STD (velocity and
-- acceleration) or eapi.STEPFUNC_ROT with a table {speed, start speed,
-- approach factor} (orbit around the parent).
function eapi.SetStepC(obj, func, argTable)
    if func == eapi.STEPFUNC_ROT then
        -- Checked here: the first step, which reads them, runs outside any
        -- script call and could only end the program.
        if type(argTable) ~= "table" then
            error("Orbit arguments must be a table {speed, start speed, factor}, got "
                .. type(argTable) .. ".", 2)
        end
        for i = 1, 3 do
            local v = rawget(argTable, i)
            if v ~= nil and (type(v) ~= "number" or v ~= v or v == math.huge or v == -math.huge) then
                error("Orbit argument " .. i .. " must be a finite number, got " .. tostring(v)
                    .. ".", 2)
            end
        end
        -- The factor is checked by the engine (acc.y > 0.0 && acc.y <= 1.0).
    end
    local argId = NewId(argTable)
    local set, msg = pcall(eapi.__SetStepC, obj, func, argId)
    if not set then
        FreeId(argId)
        error(msg, 2)
    end
end

-- The step function (a Lua function, or a native one as light userdata) and
-- its argument, or nil.
function eapi.GetStep(obj)
    local ok, func, argId = pcall(eapi.__GetStep, obj)
    if not ok then
        error(func, 2)
    end
    return StepValues(func, argId)
end

function eapi.GetAfterStep(obj)
    local ok, func, argId = pcall(eapi.__GetAfterStep, obj)
    if not ok then
        error(func, 2)
    end
    return StepValues(func, argId)
end

-- ---- Input ------------------------------------------------------------------

-- Ids of the current input bindings, by the engine's binding function.
local bindFuncIds, bindArgIds = {}, {}

local function Bind(binder, func, arg)
    if func ~= nil then
        CheckCallable(3, func, "Input handler")
    end
    local funcId = NewId(func)
    local argId = func ~= nil and NewId(arg) or 0
    local ok, msg = pcall(binder, funcId, argId)
    if not ok then
        FreeId(funcId)
        FreeId(argId)
        error(msg, 3)
    end
    FreeId(bindFuncIds[binder])
    FreeId(bindArgIds[binder])
    bindFuncIds[binder], bindArgIds[binder] = funcId, argId
end

-- Calls func(arg, key, pressed) -- or func(key, pressed) -- for every key
-- pressed or released; key is {scancode = code, keycode = code} (eapi.GetKeyName
-- names the code). Replaces the earlier handler; nil removes it.
function eapi.BindKeyboard(func, arg)
    Bind(eapi.__BindKeyboard, func, arg)
end

-- Calls func(arg, joystick, button, pressed) for every joystick button, and
-- for every hat direction as button 1000 + 4 * hat + direction (0 up,
-- 1 right, 2 down, 3 left). Opens the joysticks on the first call.
function eapi.BindJoystickButton(func, arg)
    Bind(eapi.__BindJoystickButton, func, arg)
end

-- Calls func(arg, joystick, axis, value) for every joystick axis motion, with
-- value from -1 to 1. Opens the joysticks on the first call.
function eapi.BindJoystickAxis(func, arg)
    Bind(eapi.__BindJoystickAxis, func, arg)
end

-- ---- Collisions -------------------------------------------------------------

-- Ids of the collision handlers registered here: handlerIds[world][pair] is
-- {funcId, argId}, pair naming the ordered pair of groups.
local handlerIds = {}

-- Releases the ids of handlers whose world is gone.
local function ForgetDeadWorlds()
    for world, byPair in next, handlerIds do
        if eapi.What(world) ~= "World" then
            for _, ids in next, byPair do
                FreeId(ids[1])
                FreeId(ids[2])
            end
            handlerIds[world] = nil
        end
    end
end

-- Calls func(arg, shapeA, shapeB, resolve, new) -- or func(shapeA, shapeB,
-- resolve, new) -- when a shape of groupA touches a shape of groupB in world:
-- on first contact (new true) and, with update true, in every step while they
-- touch; then once after they part (new false, resolve nil). A side that was
-- destroyed meanwhile comes as nil. A true result silences the contact until
-- the shapes part. Higher priority contacts are handled first. Replaces the
-- handler of the pair (groupA, groupB); nil removes it.
function eapi.Collide(world, groupA, groupB, func, update, priority, arg)
    if func ~= nil then
        CheckCallable(2, func, "Collision handler")
    end
    local funcId = NewId(func)
    local argId = func ~= nil and NewId(arg) or 0
    local ok, msg = pcall(eapi.__Collide, world, groupA, groupB, funcId, update, priority, argId)
    if not ok then
        FreeId(funcId)
        FreeId(argId)
        error(msg, 2)
    end
    ForgetDeadWorlds()
    local byPair = handlerIds[world]
    if not byPair then
        byPair = {}
        handlerIds[world] = byPair
    end
    -- Group names reach the engine as strings, numbers included.
    local pair = tostring(groupA) .. "\0" .. tostring(groupB)
    local old = byPair[pair]
    if old then
        FreeId(old[1])
        FreeId(old[2])
    end
    byPair[pair] = func ~= nil and {funcId, argId} or nil
end

-- ---- Resetting the game -----------------------------------------------------

-- Empties the game: every world is destroyed, the keyboard and joystick
-- bindings are removed and textures nobody uses are freed. The engine then
-- holds no ids any more, so the id map starts afresh.
function eapi.Clear()
    local ok, msg = pcall(eapi.__Clear)
    if not ok then
        error(msg, 2)
    end
    eapi.idToObjectMap = {}
    bindFuncIds, bindArgIds, handlerIds = {}, {}, {}
end
