-- wrk script: friends.allStatus for accounts player0 .. player(N-1), password "player-pw", as Tarnwick
-- polls it. Usage: wrk -s bench/server/all_status.lua URL/tarnwick/xmlrpc.php -- N [INTERVAL_MS [CODING]]
-- With INTERVAL_MS (0: back to back) each connection polls once per interval, so the rate is
-- connections * 1000 / INTERVAL_MS calls a second and the latency is that of a paced client.
-- With CODING (say "gzip") the calls carry it as Accept-Encoding, as the tray application's do.
local accounts = 200
local interval = 0
local headers = { ["Content-Type"] = "text/xml" }

-- Every call made once at the start, so the load generator spends its share of the two cores on
-- sending rather than on building strings.
local calls = {}

function init(args)
  accounts = tonumber(args[1]) or accounts
  interval = tonumber(args[2]) or interval
  if args[3] then headers["Accept-Encoding"] = args[3] end
  math.randomseed(os.time() + math.floor(os.clock() * 1e6))
  for user = 0, accounts - 1 do
    local body = '<?xml version="1.0"?><methodCall><methodName>friends.allStatus</methodName><params>'
      .. '<param><value>player' .. user .. '</value></param><param><value>player-pw</value></param></params></methodCall>'
    calls[user] = wrk.format("POST", nil, headers, body)
  end
end

function delay()
  -- Spread over the interval, so the connections do not all poll in the same instant.
  if interval > 0 then return math.random(math.floor(interval / 2), interval + math.floor(interval / 2)) end
  return 0
end

function request()
  return calls[math.random(0, accounts - 1)]
end
