// Control functions of the test double of the speech-evaluation library (libmsc.so). A test
// dlopens the same file the client loads and reaches them by name (one instance for both).
#pragma once

extern "C" {
// Forgets the journal, the audio and every script.
void mscdouble_reset();
// The first n logins fail with the code.
void mscdouble_fail_logins(int n, int code);
// Session begin answers the code and no session (0: a session).
void mscdouble_fail_begin(int code);
// Get result answers the code (0: results).
void mscdouble_fail_result(int code);
// Endpoint status 3 is reported after the given block (1 = the first; 0: never).
void mscdouble_endpoint_after(int block);
// Get result gives null for this many polls after the closing write before the result.
void mscdouble_result_after_polls(int polls);
// The scores of the results: the total, then one per word (0..5 scale), and the rejection flag.
void mscdouble_set_scores(const char* totalThenWords, int rejected);
// The result text, as it is, in place of the scores' XML (null: the scores' XML again).
void mscdouble_set_result_text(const char* text);
// "login appid = X", "begin <params>", "text <length> <bytes>", "audio <length> <status>",
// "result", "end <id>", "logout", "fault <what>" lines joined by "\n".
const char* mscdouble_journal();
// The audio bytes received, joined.
const char* mscdouble_audio(unsigned int* length);
}
