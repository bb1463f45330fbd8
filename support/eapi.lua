-- eapi.lua: the support library every pomyl game carries beside config.lua.
--
-- The engine calls back into scripts only through eapi.__CallFunc, passing
-- integer ids instead of Lua values. This library hands out those ids: a
-- function or argument given to a wrapper is stored in eapi.idToObjectMap
-- under a fresh id, and __CallFunc looks both up again when the engine calls.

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

-- The engine's one way into scripts: funcId and argId come from __NewId,
-- isTimer is true only for a timer, the rest are the event's own values.
function eapi.__CallFunc(funcId, argId, isTimer, ...)
    local map = eapi.idToObjectMap
    local func = map[funcId]
    if argId ~= 0 then
        return func(map[argId], ...)
    end
    return func(...)
end
