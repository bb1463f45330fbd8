-- A timer raises an error object that is a table with __tostring.
local w = eapi.NewWorld("w", 10, {l = -100, r = 100, b = -100, t = 100}, 16)
eapi.NewCamera(w)
local function explode()
    error(setmetatable({code = 7}, {__tostring = function(e) return "exploded with code " .. e.code end}))
end
eapi.AddTimer(w, 0.05, function() explode() end)
