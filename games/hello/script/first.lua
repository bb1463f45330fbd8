-- The smallest pomyl game: it greets and, unless told to stay, ends itself.
io.stderr:write("Hello from pomyl.\n")
if os.getenv("POMYL_HELLO_STAY") == nil then
    os.exit(0)
end
