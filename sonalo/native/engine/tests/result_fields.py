# Prints the top-level keys of an engine result (read with json, unformatted text required) in
# their order as "key<TAB>json value" lines; nested objects are printed compactly.
import json
import sys

text = open(sys.argv[1], encoding="utf-8").read()
if "\n" in text or ": " in text:
    sys.exit("formatted result")
result = json.loads(text)
for key, value in result.items():
    print("%s\t%s" % (key, json.dumps(value, separators=(",", ":"), ensure_ascii=False)))
