/* The Java bridge: native methods of class "com/pravelo/Trelv", one per exported function. */
#include <jni.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "trelv/src/sdk/trelv.h"

static JavaVM *g_vm;

/* Calls the Java callback's run(byte[] id, int type, byte[] message, int size) on the poll
   thread, attached for the call. */
static int bridge_callback(const void *usrdata, const char *id, int type, const void *message, int size) {
  JNIEnv *env = NULL;
  if (!g_vm || !usrdata) return -1;
  if ((*g_vm)->AttachCurrentThread(g_vm, (void **)&env, NULL) != JNI_OK) return -1;
  jobject cb = (jobject)usrdata;
  int rc = -1;
  jclass cls = (*env)->GetObjectClass(env, cb);
  jmethodID run = cls ? (*env)->GetMethodID(env, cls, "run", "([BI[BI)I") : NULL;
  if (run) {
    jsize id_len = (jsize)strlen(id);
    jsize msg_len = (jsize)strlen((const char *)message);
    jbyteArray jid = (*env)->NewByteArray(env, id_len);
    jbyteArray jmsg = (*env)->NewByteArray(env, msg_len);
    if (jid && jmsg) {
      (*env)->SetByteArrayRegion(env, jid, 0, id_len, (const jbyte *)id);
      (*env)->SetByteArrayRegion(env, jmsg, 0, msg_len, (const jbyte *)message);
      rc = (*env)->CallIntMethod(env, cb, run, jid, type, jmsg, size);
    }
  }
  if ((*env)->ExceptionCheck(env)) (*env)->ExceptionClear(env);
  (*g_vm)->DetachCurrentThread(g_vm);
  return rc;
}

static void copy_out(JNIEnv *env, jbyteArray out, const char *text) {
  if (!out) return;
  jsize n = (jsize)strlen(text);
  jsize room = (*env)->GetArrayLength(env, out);
  (*env)->SetByteArrayRegion(env, out, 0, n < room ? n : room, (const jbyte *)text);
}

static jint JNICALL j_get_device_id(JNIEnv *env, jclass cls, jbyteArray out, jobject unused) {
  (void)cls;
  (void)unused;
  char id[64];
  int rc = trelv_get_device_id(id);
  if (rc == 0) copy_out(env, out, id);
  return rc;
}

static jlong JNICALL j_new(JNIEnv *env, jclass cls, jstring cfg, jobject unused) {
  (void)cls;
  (void)unused;
  if (!cfg) return 0;
  const char *text = (*env)->GetStringUTFChars(env, cfg, NULL);
  if (!text) return 0;
  trelv_handle *h = trelv_new(text);
  (*env)->ReleaseStringUTFChars(env, cfg, text);
  return (jlong)(intptr_t)h;
}

static jint JNICALL j_delete(JNIEnv *env, jclass cls, jlong h) {
  (void)env;
  (void)cls;
  return trelv_delete((trelv_handle *)(intptr_t)h);
}

static jint JNICALL j_start(JNIEnv *env, jclass cls, jlong h, jstring param, jbyteArray id, jobject cb,
                            jobject unused) {
  (void)cls;
  (void)unused;
  if (!param) return -1;
  jobject ref = cb ? (*env)->NewGlobalRef(env, cb) : NULL;
  const char *text = (*env)->GetStringUTFChars(env, param, NULL);
  if (!text) {
    if (ref) (*env)->DeleteGlobalRef(env, ref);
    return -1;
  }
  char token[64];
  int rc = trelv_start((trelv_handle *)(intptr_t)h, text, token, ref ? bridge_callback : NULL, ref);
  (*env)->ReleaseStringUTFChars(env, param, text);
  if (rc == 0)
    copy_out(env, id, token);
  else if (ref)
    (*env)->DeleteGlobalRef(env, ref);
  return rc;
}

static jint JNICALL j_feed(JNIEnv *env, jclass cls, jlong h, jbyteArray data, jint size) {
  (void)cls;
  if (!data) return trelv_feed((trelv_handle *)(intptr_t)h, NULL, size);
  jsize room = (*env)->GetArrayLength(env, data);
  if (size > room) size = room;
  jbyte *bytes = (*env)->GetByteArrayElements(env, data, NULL);
  if (!bytes) return -1;
  int rc = trelv_feed((trelv_handle *)(intptr_t)h, bytes, size);
  (*env)->ReleaseByteArrayElements(env, data, bytes, JNI_ABORT);
  return rc;
}

static jint JNICALL j_cancel(JNIEnv *env, jclass cls, jlong h) {
  (void)env;
  (void)cls;
  return trelv_cancel((trelv_handle *)(intptr_t)h);
}

static jint JNICALL j_opt(JNIEnv *env, jclass cls, jlong h, jint opt, jbyteArray data, jint size) {
  (void)cls;
  jsize room = data ? (*env)->GetArrayLength(env, data) : 0;
  char small[4096];
  memset(small, 0, sizeof(small));
  if (data) (*env)->GetByteArrayRegion(env, data, 0, room < 4096 ? room : 4096, (jbyte *)small);
  int rc = trelv_opt((trelv_handle *)(intptr_t)h, opt, small, 4096);
  char *buf = small;
  char *big = NULL;
  if (rc == 4096 && room > 4096 && (big = calloc(1, (size_t)room))) {
    (*env)->GetByteArrayRegion(env, data, 0, room, (jbyte *)big);
    rc = trelv_opt((trelv_handle *)(intptr_t)h, opt, big, room);
    buf = big;
  }
  if (rc > 0 && data) {
    jsize n = rc < size ? rc : size;
    if (n > room) n = room;
    (*env)->SetByteArrayRegion(env, data, 0, n, (const jbyte *)buf);
  }
  free(big);
  return rc;
}

static jint JNICALL j_stop(JNIEnv *env, jclass cls, jlong h) {
  (void)env;
  (void)cls;
  return trelv_stop((trelv_handle *)(intptr_t)h);
}

TRELV_EXPORT jint JNICALL JNI_OnLoad(JavaVM *vm, void *reserved) {
  (void)reserved;
  static const JNINativeMethod methods[] = {
      {"trelv_get_device_id", "([BLjava/lang/Object;)I", (void *)j_get_device_id},
      {"trelv_new", "(Ljava/lang/String;Ljava/lang/Object;)J", (void *)j_new},
      {"trelv_delete", "(J)I", (void *)j_delete},
      {"trelv_start", "(JLjava/lang/String;[BLcom/pravelo/Trelv$trelv_callback;Ljava/lang/Object;)I",
       (void *)j_start},
      {"trelv_feed", "(J[BI)I", (void *)j_feed},
      {"trelv_cancel", "(J)I", (void *)j_cancel},
      {"trelv_opt", "(JI[BI)I", (void *)j_opt},
      {"trelv_stop", "(J)I", (void *)j_stop},
  };
  g_vm = vm;
  JNIEnv *env = NULL;
  if ((*vm)->GetEnv(vm, (void **)&env, JNI_VERSION_1_6) != JNI_OK) return -1;
  jclass cls = (*env)->FindClass(env, "com/pravelo/Trelv");
  if (!cls) {
    (*env)->ExceptionClear(env);
    return -1;
  }
  if ((*env)->RegisterNatives(env, cls, methods, sizeof(methods) / sizeof(methods[0])) != 0) return -1;
  return JNI_VERSION_1_6;
}
