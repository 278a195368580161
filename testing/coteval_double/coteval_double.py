#!/usr/bin/env python3
# Double of the outside exam-paper evaluator, installed as "COTEval.exe" in the work folder.
# It checks its arguments and current folder, reads the run's "testfiles.lst" (ten CR LF lines,
# each WAV 16 kHz mono), and prints the GBK fixture of 23 lines. COTEVAL_SCENARIO picks a
# variant: ok, lines22, lines24, bytes5000, crlf, exit1, flood, sleep.
import os
import sys
import time
import wave

ROWS = [
    "COTEval 1.0",
    "result:  Part A 语音语调得分：3.5 信息得分：4.0 总分：7.5(错漏单词:apple banana)",
]
QUESTIONS = ["问题一", "问题二", "问题三", "回答一", "回答二", "回答三", "回答四", "回答五"]


def fixture():
    lines = list(ROWS)
    for i, q in enumerate(QUESTIONS):
        lines.append("part B %d" % (i + 1))
        lines.append("result:  Part B %s语言：%d.0信息：0.%d得分：%d.%d。" % (q, i % 3, i, i + 1, i))
    lines.append("part C")
    lines.append("result:  Part C 10个信息点得分：(1 0 1  1 0 1 1 1 0 1)=7；综合得分：6.5。总分：13.5。")
    lines.append("output:12.5\t3.0\t4.5\t6.0\t26.0")
    lines.append("done")
    lines.append("end")
    return lines


def fail(text):
    sys.stderr.write(text + "\n")
    sys.exit(3)


def check():
    if len(sys.argv) != 3:
        fail("usage: COTEval.exe <unit file> <run>/testfiles.lst")
    here = os.path.realpath(os.getcwd())
    if os.path.realpath(os.path.dirname(os.path.abspath(sys.argv[0]))) != here:
        fail("not started in its work folder")
    if not os.path.isfile(sys.argv[1]) or "/" in sys.argv[1]:
        fail("unit file missing: " + sys.argv[1])
    run, _, name = sys.argv[2].partition("/")
    if name != "testfiles.lst" or not os.path.isdir(run):
        fail("bad list argument: " + sys.argv[2])
    data = open(sys.argv[2], "rb").read()
    if not data.endswith(b"\r\n"):
        fail("list does not end with CR LF")
    lines = data[:-2].split(b"\r\n")
    if len(lines) != 10:
        fail("list has %d lines" % len(lines))
    for line in lines:
        path = line.decode("gbk")
        if path == "./blank.wav":
            continue
        if not path.startswith("./" + run + "/"):
            fail("recording outside the run folder: " + path)
        with wave.open(path, "rb") as w:
            if w.getframerate() != 16000 or w.getnchannels() != 1 or w.getsampwidth() != 2:
                fail("recording is not 16 kHz mono: " + path)


def main():
    check()
    scenario = os.environ.get("COTEVAL_SCENARIO", "ok")
    lines = fixture()
    end = "\n"
    if scenario == "lines22":
        lines = lines[:22]
    elif scenario == "lines24":
        lines.append("extra")
    elif scenario == "bytes5000":
        lines[22] = "x" * (5000 - sum(len(l.encode("gbk")) + 1 for l in lines[:22]))
    elif scenario == "crlf":
        end = "\r\n"
    elif scenario == "flood":
        lines[22] = "y" * 200000
    elif scenario == "sleep":
        sys.stdout.flush()
        time.sleep(60)
    out = "".join(l + end for l in lines).encode("gbk")
    sys.stdout.buffer.write(out)
    sys.stdout.flush()
    sys.exit(1 if scenario == "exit1" else 0)


main()
