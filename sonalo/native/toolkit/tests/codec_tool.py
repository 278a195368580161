# Independent references for the code-page and clock tests.
#   gbk TEXT_HEX            -> hex of the GBK bytes of the UTF-8 text
#   utf8 GBK_HEX            -> hex of the UTF-8 bytes of the GBK text
#   time TEXT FORMAT        -> seconds since the epoch of a local-time text (TZ from the environment)
import datetime
import sys

cmd = sys.argv[1]
if cmd == "gbk":
    print(bytes.fromhex(sys.argv[2]).decode("utf-8").encode("gbk").hex())
elif cmd == "utf8":
    print(bytes.fromhex(sys.argv[2]).decode("gbk").encode("utf-8").hex())
elif cmd == "time":
    t = datetime.datetime.strptime(sys.argv[2], sys.argv[3])
    print("%d" % t.timestamp())
