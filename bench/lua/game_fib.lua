-- game_code_bench's fib program: fib(30) by recursion.
dofile((arg[0]:match("^(.*/)") or "./") .. "game_run.lua")
local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end
run(function() return fib(30) end, 832040)
