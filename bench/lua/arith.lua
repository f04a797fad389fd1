-- The arith program of interp_bench: prints its seconds.
local start = os.clock()
local x, acc = 1.0, 0.0
for i = 0, 10000000 - 1 do
  x = x * 1.000001 + 0.25
  if x > 1000 then x = x - 999.5 else acc = acc + x * 0.5 end
end
print(os.clock() - start, acc)
