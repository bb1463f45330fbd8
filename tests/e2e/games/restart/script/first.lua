-- Counts its starts in starts.txt and reports the value of script/version.lua;
-- version 3 quits. Tests copy the folder, edit version.lua and restart.
local f = assert(io.open("starts.txt", "a"))
f:write("start\n")
f:close()
local n = 0
for _ in io.lines("starts.txt") do
    n = n + 1
end
local version = dofile("script/version.lua")
io.stderr:write("version ", version, " start ", n, "\n")
local w = eapi.NewWorld("w", 10, {l = -100, r = 100, b = -100, t = 100}, 16)
eapi.NewCamera(w)
eapi.SetColor(eapi.NewTile(w, {0, 0}, {10, 10}), {r = 1, g = 0, b = 0})
eapi.BindKeyboard(function() end)
eapi.AddTimer(w, 0.05, function() io.stderr:write("running ", version, "\n") end)
if version == 3 then
    eapi.AddTimer(w, 0.1, function() eapi.Quit() end)
end
