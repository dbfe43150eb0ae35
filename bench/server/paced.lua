-- wrk script: each connection sends its request once per interval instead of back to back, so the
-- rate is connections * 1000 / INTERVAL_MS requests a second and the latency is that of a paced
-- client. Usage: wrk -s bench/server/paced.lua URL -- INTERVAL_MS
local interval = 100

function init(args)
  interval = tonumber(args[1]) or interval
end

function delay()
  return interval
end
