# Reads the library's result object of an offline evaluation (argv[1]) against the caller's start
# text (argv[2]) and prints "name<TAB>value" lines: the top-level keys in order, "eof", whether
# "params" is the start text with the library's "tokenId" and "request_id" added, and the
# engine result's keys in order with their JSON values.
import json
import re
import sys

message = json.loads(open(sys.argv[1], encoding="utf-8").read())
start = json.loads(open(sys.argv[2], encoding="utf-8").read())
print("keys\t%s" % ",".join(message.keys()))
print("version\t%s" % message["version"])
print("tokenId\t%s" % message["tokenId"])
print("eof\t%s" % json.dumps(message["eof"]))
params = message["params"]
request = params.get("request", {})
added = request.get("tokenId") == message["tokenId"] and re.fullmatch("[0-9a-f]{24}", request.get("request_id", ""))
expected = dict(start)
expected["request"] = dict(start["request"], tokenId=request.get("tokenId"), request_id=request.get("request_id"))
print("params\t%d" % (1 if added and params == expected else 0))
for key, value in message["result"].items():
    print("result.%s\t%s" % (key, json.dumps(value, separators=(",", ":"), ensure_ascii=False)))
