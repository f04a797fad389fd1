-- room_bench's sprite frame in LÖVE: 20,000 16x16 sprites of one image at
-- the same places, a quarter of them rotated, drawn into a 1024x768 window
-- and presented. Prints the median milliseconds of a frame over 3 runs of
-- 100 frames, then quits. Run: xvfb-run -a -s "-screen 0 1280x1024x24" love bench/love/sprites
local count, frames, warm = 20000, 100, 20
function love.run()
  local data = love.image.newImageData(16, 16)
  for i = 0, 255 do data:setPixel(i % 16, math.floor(i / 16), (i % 256) / 255, (255 - i) / 255, 0.5, 1) end
  local image = love.graphics.newImage(data)
  local function frame()
    love.graphics.clear(0, 0, 0, 1)
    for i = 0, count - 1 do
      local angle = (i % 4 == 0) and math.rad(i % 360) or 0
      love.graphics.draw(image, (i * 37) % 1024, (i * 91) % 768, angle, 1, 1, 8, 8)
    end
    love.graphics.present()
  end
  for _ = 1, warm do frame() end
  local runs = {}
  for r = 1, 3 do
    local start = love.timer.getTime()
    for _ = 1, frames do love.event.pump(); frame() end
    runs[r] = (love.timer.getTime() - start) / frames * 1000
  end
  table.sort(runs)
  print(string.format("love_frame_ms %.3f (runs %.3f %.3f %.3f)", runs[2], runs[1], runs[2], runs[3]))
  return function() return 0 end
end
