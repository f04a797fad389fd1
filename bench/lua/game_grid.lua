-- game_code_bench's grid program: a 1,000 x 1,000 table of rows, cell
-- (r, c) = n, the n-th write, row by row; then the cells summed row by row.
dofile((arg[0]:match("^(.*/)") or "./") .. "game_run.lua")
run(function()
  local g, n = {}, 0
  for r = 0, 999 do
    for c = 0, 999 do
      local row = g[r + 1]
      if not row then row = {}; g[r + 1] = row end
      row[c + 1] = n
      n = n + 1
    end
  end
  local sum = 0.0
  for r = 0, 999 do
    for c = 0, 999 do sum = sum + g[r + 1][c + 1] end
  end
  return sum
end, 1000000 * 999999 / 2)
