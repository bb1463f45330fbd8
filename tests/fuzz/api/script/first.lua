-- The script API fuzzer: calls every eapi function with arguments drawn from a
-- pool of valid, stale, boundary and wrong-typed values, each call logged on
-- standard error before it is made and wrapped in pcall, with worlds stepping
-- between calls. A bad call must end in a script error (or, for the few
-- functions whose refusals are fatal by design, in their fatal line), never in
-- a crash, a hang, a sanitizer report or a NaN.
--
-- Environment:
--   POMYL_FUZZ_SEED   seed of the run (default 1); the same seed makes the
--                     same calls in the same order
--   POMYL_FUZZ_CALLS  calls to make before quitting (default 2000)
--   POMYL_FUZZ_FATAL  1: also give the functions whose refusals end the
--                     program arguments they refuse (off by default, so that
--                     a run goes on to its last call)
--   POMYL_FUZZ_PER_STEP  calls in each step of the driving world (default 20)
--
-- The last line of a run that got through is
--   "fuzz: done calls=N errors=M nan=K"
-- and a NaN found in a result is logged as "fuzz: NaN ...".

local seed = tonumber(os.getenv("POMYL_FUZZ_SEED") or "1") or 1
local budget = tonumber(os.getenv("POMYL_FUZZ_CALLS") or "2000") or 2000
local fatalToo = os.getenv("POMYL_FUZZ_FATAL") == "1"

-- ---- Random numbers ---------------------------------------------------------
-- Park-Miller, exact in double precision, so that LuaJIT and PUC Lua draw the
-- same sequence.

local state = (math.floor(seed) % 2147483646) + 1

local function rnd()
    state = (state * 16807) % 2147483647
    return state
end

-- An integer from 1 to n.
local function pick(n)
    return rnd() % n + 1
end

local function chance(p)
    return rnd() / 2147483647 < p
end

local function choose(list)
    return list[pick(#list)]
end

-- ---- What the run has made --------------------------------------------------

local handles = {}      -- every handle a call returned, live or not (at most 400)
local timerHandles = {} -- AddTimer's results
local soundHandles = {} -- PlaySound's results
local worldCount = 0

local function remember(list, v, max)
    if #list < max then
        list[#list + 1] = v
    else
        list[pick(max)] = v
    end
end

-- The same handles by the kind they had when they were made (What's name), so
-- that drawing one of a kind costs no call.
local byKind = {}

local function keepHandle(h)
    remember(handles, h, 400)
    local kind = eapi.What(h)
    local list = byKind[kind]
    if not list then
        list = {}
        byKind[kind] = list
    end
    remember(list, h, 100)
end

local function keep(v)
    if type(v) == "userdata" then
        keepHandle(v)
    elseif type(v) == "table" then
        if rawget(v, 1) ~= nil and type(rawget(v, 1)) == "userdata" and rawget(v, 2) ~= nil then
            remember(timerHandles, v, 50)
        elseif rawget(v, "soundID") ~= nil then
            remember(soundHandles, v, 50)
        else
            -- GetTiles' list
            for _, h in ipairs(v) do
                if type(h) == "userdata" then
                    keepHandle(h)
                end
            end
        end
    end
end

-- A handle made as one of kinds (a set of What's names), or nil.
local function ofKind(kinds)
    local lists = {}
    for kind in pairs(kinds) do
        if byKind[kind] then
            lists[#lists + 1] = kind
        end
    end
    if #lists == 0 then
        return nil
    end
    table.sort(lists) -- pairs order differs between the Lua builds
    return choose(byKind[choose(lists)])
end

-- ---- The pool of values -------------------------------------------------------

local huge = {0, 1, -1, 0.5, -0.5, 2, 7, 100, -100, 1e9, -1e9, 2 ^ 30, -2 ^ 30, 2 ^ 30 - 1,
    2 ^ 31, -2 ^ 31, 2 ^ 31 - 1, 2 ^ 32, 4294967296, 2 ^ 53, 1e18, 3.4e38, -3.4e38, 3.5e38,
    1e308, -1e308, math.huge, -math.huge, 0 / 0, 1e-45, 1e-300, 0.49999997, 16777217}

local function number()
    local k = pick(4)
    if k == 1 then
        return choose(huge)
    elseif k == 2 then
        return pick(201) - 101
    elseif k == 3 then
        return (pick(20001) - 10001) / 64
    end
    return choose({1, 2, 3, 4, 5, 6, 7, 8, 0, -1})
end

local longString = string.rep("x", 10000)
local strings = {"", "g", "h", "default", "add", "alpha", "multiply", "sheet.bmp", "missing.png",
    "a\0b", "%s%n%d", string.rep("n", 29), string.rep("n", 30), string.rep("t", 127),
    string.rep("t", 128), longString, "canvas", "sound.wav", "Left", "1e400"}

local function callable()
end
local callableTable = setmetatable({}, {__call = function() end})
local badIndex = setmetatable({}, {__index = function() error("index refused") end})

-- Callbacks: they do nothing, or destroy what they are given (re-entrancy);
-- they draw no random numbers, so a run stays the same however frames fall.
local function noop()
end
local function destroyer(...)
    for i = 1, select("#", ...) do
        local v = select(i, ...)
        if type(v) == "userdata" then
            pcall(eapi.Destroy, v)
        end
    end
end
local function mover(a, b)
    if type(a) == "userdata" then
        pcall(eapi.SetPos, a, {x = 1e9, y = -1e9})
    end
    if type(b) == "userdata" then
        pcall(eapi.SetPos, b, {x = -3, y = 3})
    end
end

-- Ids for the raw functions (__AddTimer, __SetStep, ...), which take what
-- eapi.lua's __NewId hands out, one fresh id per registration: the library
-- releases an id when its timer fires or its callback is replaced, so an id
-- given twice would name nothing the second time, which ends the program in
-- the dispatcher. Each id made here is given to one call only.
local minted = {}

local function freshId(argument)
    if argument and chance(0.3) then
        return 0
    end
    local v = argument and choose({{}, 5, "arg", true}) or choose({noop, destroyer, mover})
    local id = eapi.__NewId(v)
    minted[id] = true
    return id
end

local function validId(v)
    return v == 0 or v == nil or (type(v) == "number" and minted[v] == true)
end

local function handle(kinds)
    if kinds and chance(0.85) then
        local found = ofKind(kinds)
        if found then
            return found
        end
    end
    if #handles > 0 and chance(0.9) then
        return choose(handles)
    end
    return choose({eapi.STEPFUNC_STD, eapi.STEPFUNC_ROT})
end

local function vect()
    local k = pick(5)
    if k == 1 then
        return {number(), number()}
    elseif k == 2 then
        return {x = number(), y = number()}
    elseif k == 3 then
        return {pick(200) - 100, pick(200) - 100}
    elseif k == 4 then
        return {x = pick(200) - 100, y = number()}
    end
    return choose({{}, {1}, {"a", "b"}, {x = "1", y = 2}, badIndex})
end

local COORD_MAX = 2 ^ 30 - 1

local function fullArea()
    return {l = -COORD_MAX, r = COORD_MAX, b = -COORD_MAX, t = COORD_MAX}
end

local function box()
    if chance(0.5) then
        local l, b = pick(200) - 100, pick(200) - 100
        return {l = l, r = l + pick(50) - 5, b = b, t = b + pick(50) - 5}
    end
    return {l = number(), r = number(), b = number(), t = number()}
end

local function color()
    if chance(0.7) then
        return {r = rnd() / 2147483647, g = rnd() / 2147483647, b = rnd() / 2147483647,
            a = rnd() / 2147483647}
    end
    return {r = number(), g = number(), b = number(), a = number()}
end

local function nested(depth)
    if depth == 0 then
        return {}
    end
    return {nested(depth - 1), x = nested(depth - 1)}
end

local function func()
    return choose({noop, destroyer, mover, callableTable, {}, 5})
end

-- Any value at all.
local function anything()
    local k = pick(14)
    if k <= 3 then
        return handle()
    elseif k <= 5 then
        return number()
    elseif k == 6 then
        return choose(strings)
    elseif k == 7 then
        return vect()
    elseif k == 8 then
        return box()
    elseif k == 9 then
        return choose({nil, true, false})
    elseif k == 10 then
        return func()
    elseif k == 11 then
        return nested(pick(4))
    elseif k == 12 then
        return #timerHandles > 0 and choose(timerHandles) or {}
    elseif k == 13 then
        return #soundHandles > 0 and choose(soundHandles) or {soundID = number(), channel = number()}
    end
    return color()
end

-- ---- Argument shapes -----------------------------------------------------------
-- One letter per argument, drawn from its category most of the time:
--   w world, b body/camera/world, B body, c camera, t tile, s shape, l sprite
--   list, h any object, n number, i small integer, a animation type, v vector,
--   x box, k colour, S string, T texture, f function, o boolean, m timer
--   handle, d sound handle or world, p native step function, A sound file,
--   F callback id, G argument id, W world area, C grid cell size, _ anything.

local K_WORLD = {World = true}
local K_BODYISH = {Body = true, Camera = true, World = true}
local K_BODY = {Body = true}
local K_CAMERA = {Camera = true}
local K_TILE = {Tile = true}
local K_SHAPE = {Shape = true}
local K_LIST = {SpriteList = true}
local K_ANY = {Body = true, Camera = true, World = true, Tile = true, Shape = true,
    SpriteList = true}

local draw = {
    w = function() return handle(K_WORLD) end,
    b = function() return handle(K_BODYISH) end,
    B = function() return handle(K_BODY) end,
    c = function() return handle(K_CAMERA) end,
    t = function() return handle(K_TILE) end,
    s = function() return handle(K_SHAPE) end,
    l = function() return handle(K_LIST) end,
    h = function() return handle(K_ANY) end,
    n = number,
    i = function() return chance(0.8) and pick(10) - 2 or number() end,
    a = function() return chance(0.8) and pick(7) or number() end,
    v = vect,
    x = box,
    k = color,
    S = function() return choose(strings) end,
    T = function()
        return choose({"sheet.bmp", "sheet.bmp", "canvas", {"sheet.bmp", filter = true},
            {"sheet.bmp", intensity = 1}, "missing.png", "", longString, {}})
    end,
    f = func,
    o = function() return choose({true, false, nil}) end,
    m = function() return #timerHandles > 0 and choose(timerHandles) or nil end,
    d = function()
        if chance(0.5) and #soundHandles > 0 then
            return choose(soundHandles)
        end
        return handle(K_WORLD)
    end,
    p = function() return choose({eapi.STEPFUNC_STD, eapi.STEPFUNC_ROT}) end,
    A = function() return chance(0.9) and "blip.wav" or choose(strings) end,
    -- Worlds mostly cover the whole coordinate range, so that what the calls
    -- move about stays in the grid (leaving it ends the program by design).
    W = function() return chance(0.9) and fullArea() or box() end,
    C = function() return chance(0.9) and 2 ^ 22 or number() end,
    F = function() return chance(0.9) and freshId(false) or number() end,
    G = function() return chance(0.9) and freshId(true) or number() end,
    _ = anything,
}

local shapes = {
    __BindKeyboard = "FG", GetKeyName = "i", GetKeyFromName = "S",
    __BindJoystickButton = "FG", __BindJoystickAxis = "FG",
    NewWorld = "SiWC", NewBody = "bv", NewCamera = "wvvxi", NewShape = "bvxS",
    NewTile = "bvvln", NewTileCentered = "bvvln", NewSpriteList = "Txx", ChopImage = "Tviiiv",
    Clone = "h", __Clear = "", Destroy = "h", __AddTimer = "bnFG", CancelTimer = "m",
    __SetStep = "bFG", __SetAfterStep = "bFG", __GetStep = "b", __GetAfterStep = "b",
    __SetStepC = "bpG", Link = "BB", Unlink = "B", __Collide = "wSSFoiG", GetGroup = "s",
    SelectShape = "wvS", Random = "", RandomSeed = "no",
    SetPos = "hv", SetPosX = "hn", SetPosY = "hn", SetPosCentered = "hv", GetPos = "hb",
    GetPrevPos = "b", GetDeltaPos = "B", AnimatePos = "havnn", GetVel = "b", SetVel = "bv",
    SetVelX = "bn", SetVelY = "bn", SetAcc = "bv", Blend = "tS", FlipX = "to", FlipY = "to",
    GetDepth = "t", SetDepth = "tn", GetColor = "t", SetColor = "hk", AnimateColor = "haknn",
    AnimatingColor = "t", GetSize = "h", SetSize = "tv", AnimateSize = "tavnn",
    SetAngle = "tnv", AnimateAngle = "tavnnn", GetFrame = "t", SetFrame = "ti",
    Animate = "tann", AnimateFrame = "taiiin", AnimatingFrame = "t", StopAnimation = "t",
    SetAnimPos = "tn", GetWorld = "h", GetBody = "h", GetShape = "s", GetTiles = "b",
    GetTime = "b", GetSpriteList = "t", SetSpriteList = "tl", Pause = "b", Resume = "b",
    Record = "", Snapshot = "", Rewind = "", ShowCursor = "", HideCursor = "", Enable = "c",
    Disable = "c", DrawToTexture = "T", NextCamera = "c", SetBoundary = "cx", What = "_",
    Log = "S", Fractal = "nnnni", PlaySound = "dSinn", FadeSound = "dn", SetVolume = "dn",
    BindVolume = "dbbnn", PlayMusic = "Ainnn", FadeMusic = "n", SetMusicVolume = "nnn",
    PauseMusic = "", ResumeMusic = "",
    AddTimer = "bnf_", SetStep = "bf_", SetAfterStep = "bf_", SetStepC = "bp_", GetStep = "b",
    GetAfterStep = "b", BindKeyboard = "f_", BindJoystickButton = "f_",
    BindJoystickAxis = "f_", Collide = "wSSfoi_", Clear = "",
}

-- ---- Functions whose refusals end the program ----------------------------------
-- They are built on the native API, whose checks are fatal by design. Unless
-- POMYL_FUZZ_FATAL is set they get only handles those checks pass.

local nativeBacked = {
    SetPosX = {Tile = true, Body = true, Camera = true},
    SetPosY = {Tile = true, Body = true, Camera = true},
    SetPosCentered = {Tile = true, Camera = true},
    SetVelX = {Body = true, Camera = true},
    SetVelY = {Body = true, Camera = true},
    StopAnimation = "frames",
    SelectShape = {World = true},
}

-- Positions of the callback id and the argument id of the raw functions.
local rawIds = {
    __BindKeyboard = {1, 2}, __BindJoystickButton = {1, 2}, __BindJoystickAxis = {1, 2},
    __AddTimer = {3, 4}, __SetStep = {2, 3}, __SetAfterStep = {2, 3}, __Collide = {4, 7},
}

local function wouldEndProgram(name, args)
    local kinds = nativeBacked[name]
    if kinds then
        local h = args[1]
        if type(h) ~= "userdata" then
            return true
        end
        if kinds == "frames" then
            if eapi.What(h) ~= "Tile" or not pcall(eapi.GetBody, h) then
                return true
            end
            return eapi.GetSpriteList(h) == nil
        end
        if not kinds[eapi.What(h)] then
            return true
        end
        -- Destroyed (a world keeps its tag to the end of the frame) or
        -- belonging to a destroyed world. A world's static body is refused by
        -- the script's own check first.
        return not pcall(eapi.GetBody, h)
    end
    -- A sound or music file that cannot be loaded stops the game, and so does
    -- a sound playing for ever once every channel holds one.
    if (name == "PlaySound" or name == "PlayMusic") then
        local file = name == "PlaySound" and args[2] or args[1]
        if (type(file) == "string" or type(file) == "number") and file ~= "blip.wav" then
            return true
        end
        if name == "PlaySound" and args[3] == -1 then
            return true
        end
    end
    -- A world's grid takes memory by its number of cells: a huge one ends the
    -- program ("too many cells", or out of memory), and a large one makes the
    -- run slow for nothing.
    if name == "NewWorld" and type(args[3]) == "table" and type(args[4]) == "number" then
        local a, cell = args[3], math.floor(args[4])
        local l, r, b, t = tonumber(rawget(a, "l")), tonumber(rawget(a, "r")),
            tonumber(rawget(a, "b")), tonumber(rawget(a, "t"))
        if l and r and b and t and cell >= 1 then
            local cells = (math.abs(r - l) / cell + 2) * (math.abs(t - b) / cell + 2)
            if not (cells < 2 ^ 20) then
                return true
            end
        end
    end
    -- The raw functions call back through the ids they are given: one that
    -- names no callback fails in the dispatcher, which ends the program.
    local idArgs = rawIds[name]
    if idArgs then
        -- The callback id must differ from the argument id too.
        if args[idArgs[1]] == args[idArgs[2]] and args[idArgs[1]] ~= 0 then
            return true
        end
        for _, i in ipairs(idArgs) do
            if not validId(args[i]) then
                return true
            end
        end
        for _, i in ipairs(idArgs) do
            minted[args[i] or 0] = nil
        end
    end
    -- The orbit step reads its table at the first step, outside any call;
    -- the raw function takes id 0 (no table) as it always has.
    if name == "__SetStepC" and args[2] == eapi.STEPFUNC_ROT and (args[3] == nil or args[3] == 0) then
        return true
    end
    return false
end

-- ---- Logging --------------------------------------------------------------------

local function describe(v)
    local t = type(v)
    if t == "number" then
        return string.format("%.17g", v)
    elseif t == "string" then
        if #v > 40 then
            return string.format("string(%d)", #v)
        end
        return string.format("%q", v)
    elseif t == "userdata" then
        return eapi.What(v) .. "@" .. tostring(v):sub(-6)
    elseif t == "table" then
        local parts = {}
        for k, x in next, v do
            if #parts >= 5 then
                parts[#parts + 1] = "..."
                break
            end
            local ty = type(x)
            parts[#parts + 1] = tostring(k) .. "="
                .. ((ty == "number" or ty == "string") and describe(x) or ty)
        end
        return "{" .. table.concat(parts, ", ") .. "}"
    end
    return tostring(v)
end

local function logCall(n, name, args, nargs)
    local parts = {}
    for i = 1, nargs do
        parts[i] = describe(args[i])
    end
    io.stderr:write(string.format("fuzz %d: %s(%s)\n", n, name, table.concat(parts, ", ")))
    io.stderr:flush()
end

-- ---- NaN watch ------------------------------------------------------------------

local nanCount = 0

local function hasNaN(v, depth)
    if type(v) == "number" then
        return v ~= v
    end
    if type(v) == "table" and depth < 2 then
        for _, x in next, v do
            if hasNaN(x, depth + 1) then
                return true
            end
        end
    end
    return false
end

-- ---- The run ----------------------------------------------------------------------

local names = {}
for name, v in pairs(eapi) do
    if type(v) == "function" and name ~= "Quit" and name ~= "__CallFunc" and name ~= "__NewId"
        and name ~= "__FreeId" then
        names[#names + 1] = name
    end
end
table.sort(names) -- pairs order differs between the Lua builds

local calls, errors = 0, 0
local driver

local function oneCall()
    local name = choose(names)
    local fn = eapi[name]
    local args, nargs = {}, 0
    local shape = shapes[name]
    if shape and chance(0.8) then
        nargs = #shape
        for i = 1, nargs do
            args[i] = draw[shape:sub(i, i)]()
        end
        -- Sometimes a trailing argument too many, sometimes one too few.
        if chance(0.05) then
            nargs = nargs + 1
            args[nargs] = anything()
        elseif chance(0.05) and nargs > 0 then
            args[nargs] = nil
            nargs = nargs - 1
        end
    else
        nargs = pick(7) - 1
        for i = 1, nargs do
            args[i] = anything()
        end
    end
    if not fatalToo and wouldEndProgram(name, args) then
        return
    end
    calls = calls + 1
    logCall(calls, name, args, nargs)
    local results = {pcall(fn, unpack(args, 1, nargs))}
    if not results[1] then
        errors = errors + 1
        return
    end
    for i = 2, #results do
        local v = results[i]
        if hasNaN(v, 0) then
            nanCount = nanCount + 1
            io.stderr:write(string.format("fuzz: NaN from %s in result %d: %s\n", name, i - 1,
                describe(v)))
            io.stderr:flush()
        end
        keep(v)
    end
end

local CALLS_PER_STEP = tonumber(os.getenv("POMYL_FUZZ_PER_STEP") or "20") or 20

-- A destroyed world keeps its tag (What still names it) until the end of the
-- frame; the handle checks refuse it at once.
local function alive(world)
    return world ~= nil and (pcall(eapi.GetBody, world))
end

local newDriver, drive

-- The driver's step runs the calls. Handles are reused: a stale handle the
-- run holds may name the driver's world by now, and a call through it may
-- destroy or pause it or take its step function away. Each call is followed
-- by setting it up again as needed.
local function ensureDriver()
    if not alive(driver) then
        newDriver()
        return
    end
    eapi.Resume(driver)
    eapi.Resume(eapi.GetBody(driver))
    if eapi.GetStep(driver) ~= drive then
        eapi.SetStep(driver, drive)
    end
end

function drive()
    for _ = 1, CALLS_PER_STEP do
        if calls >= budget then
            io.stderr:write(string.format("fuzz: done calls=%d errors=%d nan=%d\n", calls, errors,
                nanCount))
            io.stderr:flush()
            eapi.Quit()
        end
        oneCall()
        ensureDriver()
    end
end

function newDriver()
    worldCount = worldCount + 1
    driver = eapi.NewWorld("driver" .. worldCount, 10, fullArea(), 2 ^ 22)
    eapi.SetStep(driver, drive)
end

-- Callbacks may destroy the driver too (a handle they are given may be a
-- world that the driver's calls reached through GetWorld).
local function watched(f)
    return function(...)
        f(...)
        ensureDriver()
    end
end
noop, destroyer, mover = watched(noop), watched(destroyer), watched(mover)

-- A starting scene, so that the first calls find objects of every kind.
local function scene()
    local w = eapi.NewWorld("w", 16, fullArea(), 2 ^ 22)
    keep(w)
    local b = eapi.NewBody(w, {10, 10})
    keep(b)
    keep(eapi.GetBody(w))
    keep(eapi.NewBody(b, {5, 0}))
    keep(eapi.NewCamera(w, {0, 0}))
    keep(eapi.NewShape(b, nil, {l = -5, r = 5, b = -5, t = 5}, "g"))
    keep(eapi.NewShape(w, nil, {l = 0, r = 50, b = 0, t = 5}, "h"))
    keep(eapi.NewTile(b, nil, {8, 8}))
    local list = eapi.ChopImage("sheet.bmp", {8, 8})
    keep(list)
    keep(eapi.NewTile(b, {1, 1}, nil, list))
    eapi.Collide(w, "g", "h", mover, true)
    local gone = eapi.NewWorld("gone", 10, fullArea(), 2 ^ 22)
    keep(gone)
    keep(eapi.GetBody(gone))
    local goneBody = eapi.NewBody(gone, {0, 0})
    keep(goneBody)
    keep(eapi.NewTile(goneBody, nil, {1, 1}))
    keep(eapi.NewShape(goneBody, nil, {l = 0, r = 1, b = 0, t = 1}, "g"))
    eapi.Destroy(gone)
end

io.stderr:write(string.format("fuzz: seed=%d calls=%d\n", seed, budget))
scene()
newDriver()
