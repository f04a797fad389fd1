-- The frame of every game_*.lua twin of game_code_bench's programs:
-- run(program, answer) calls program RUNS times (the script's first
-- argument, 1 without one), stops with an error when a run answers anything
-- but answer, and prints the CPU seconds of one run and the answer. Run with
-- luajit -joff or lua5.4.
function run(program, answer)
  local runs = tonumber(arg and arg[1]) or 1
  local result
  local start = os.clock()
  for _ = 1, runs do
    result = program()
    if result ~= answer then error("wrong result " .. tostring(result) .. ", not " .. tostring(answer)) end
  end
  print((os.clock() - start) / runs, result)
end
