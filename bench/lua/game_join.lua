-- game_code_bench's join program: a million joins, s starting over every 64
-- steps and gaining letters[i mod 8]; answers the last s.
dofile((arg[0]:match("^(.*/)") or "./") .. "game_run.lua")
local letters = {"a", "b", "c", "d", "e", "f", "g", "h"}
run(function()
  local s = ""
  for i = 0, 1000000 - 1 do
    if i % 64 == 0 then s = "" end
    s = s .. letters[i % 8 + 1]
  end
  return s
end, string.rep("abcdefgh", 8))
