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
--   * step and after-step ids: this library, when the callback is replaced or
--     removed through SetStep, SetAfterStep or SetStepC.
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

-- Packs results with their count, so that nils among them survive.
local function Pack(...)
    return {n = select("#", ...), ...}
end

-- Calls an engine function with freshly made ids; if the engine refuses the
-- call, the ids are released and the error is raised at the stack level
-- `level` counted from the caller (the game's line).
local function CallWithIds(level, engineFunc, ids, ...)
    local results = Pack(pcall(engineFunc, ...))
    if not results[1] then
        for _, id in ipairs(ids) do
            FreeId(id)
        end
        error(results[2], level + 1)
    end
    return unpack(results, 2, results.n)
end

-- The same for an engine function that makes no ids.
local function Call(level, engineFunc, ...)
    local results = Pack(pcall(engineFunc, ...))
    if not results[1] then
        error(results[2], level + 1)
    end
    return unpack(results, 2, results.n)
end

local function CheckCallable(level, func, what)
    if type(func) ~= "function" and type(func) ~= "table" then
        error(what .. " must be a function, got " .. type(func) .. ".", level + 1)
    end
end

-- ---- Timers -----------------------------------------------------------------

-- Calls func(arg, obj) -- or func(obj) without arg -- after `when` seconds of
-- obj's time. Returns a handle for eapi.CancelTimer.
function eapi.AddTimer(obj, when, func, arg)
    CheckCallable(2, func, "Timer function")
    local funcId, argId = NewId(func), NewId(arg)
    -- Not a tail call: the error level counts this frame.
    local handle = CallWithIds(2, eapi.__AddTimer, {funcId, argId}, obj, when, funcId, argId)
    return handle
end

-- ---- Step functions ---------------------------------------------------------

-- The native step functions keep their argument table in the id map.
local function IsNativeStep(func)
    return func == eapi.STEPFUNC_STD or func == eapi.STEPFUNC_ROT
end

-- Releases the ids of a step or after-step callback as __GetStep reports it.
local function ReleaseStep(func, argId)
    if type(func) == "number" then
        FreeId(func)
        FreeId(argId)
    elseif IsNativeStep(func) then
        FreeId(argId)
    end
end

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

local function SetCallback(setter, getter, obj, func, arg)
    if func ~= nil then
        CheckCallable(3, func, "Step function")
    end
    local oldFunc, oldArg = Call(3, getter, obj)
    local funcId, argId = NewId(func), NewId(arg)
    CallWithIds(3, setter, {funcId, argId}, obj, funcId, argId)
    ReleaseStep(oldFunc, oldArg)
end

-- Calls func(arg, obj) -- or func(obj) -- in every step of obj's world, before
-- timers and collisions; nil removes it.
function eapi.SetStep(obj, func, arg)
    SetCallback(eapi.__SetStep, eapi.__GetStep, obj, func, arg)
end

-- The same at the end of every step, after collisions.
function eapi.SetAfterStep(obj, func, arg)
    SetCallback(eapi.__SetAfterStep, eapi.__GetAfterStep, obj, func, arg)
end

-- Gives obj a native step function: eapi.STEPFUNC_STD (velocity and
-- acceleration) or eapi.STEPFUNC_ROT with a table {speed, start speed,
-- approach factor} (orbit around the parent).
function eapi.SetStepC(obj, func, argTable)
    local oldFunc, oldArg = Call(2, eapi.__GetStep, obj)
    local argId = NewId(argTable)
    CallWithIds(2, eapi.__SetStepC, {argId}, obj, func, argId)
    ReleaseStep(oldFunc, oldArg)
end

-- The step function (a Lua function, or a native one as light userdata) and
-- its argument, or nil.
function eapi.GetStep(obj)
    local func, argId = Call(2, eapi.__GetStep, obj)
    return StepValues(func, argId)
end

function eapi.GetAfterStep(obj)
    local func, argId = Call(2, eapi.__GetAfterStep, obj)
    return StepValues(func, argId)
end
