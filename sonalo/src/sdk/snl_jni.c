/* Java bindings: native methods of "com/sl/Sonalo" over the C interface. */
#include <jni.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "sonalo/common/snl_log.h"
#include "sonalo/src/sonalo.h"

/* JNI_OnLoad stores it once. A JNIEnv belongs to a single thread, while the JavaVM pointer holds
   for all of them, so snl_jni_callback derives its own env from this one. */
static JavaVM *g_vm;

/* Global references of the callback objects, per handle: the newest two stay alive (the one in
   use and the one before, whose last messages may still be on their way); the rest go. */
typedef struct snl_jni_ref {
  struct snl_jni_ref *next;
  /* Serves as a key and is only compared here, never followed: j_delete searches by it after
     sonalo_delete has already freed the handle. */
  sonalo_handle *h;
  /* The entry owns this global reference; refs_release deletes it together with the entry. */
  jobject ref;
} snl_jni_ref;

static pthread_mutex_t g_refs_mutex = PTHREAD_MUTEX_INITIALIZER;
static snl_jni_ref *g_refs; /* newest first */

/* Walks from newest to oldest, counts the entries of h and drops those beyond keep. With entries
   C, B of one handle and keep 1, C is counted as 1 and stays, B as 2 and goes; keep 0 drops both.
   Entries of other handles are neither counted nor touched. */
static void refs_release(JNIEnv *env, sonalo_handle *h, int keep) {
  pthread_mutex_lock(&g_refs_mutex);
  int seen = 0;
  /* pp points at the link that leads to the current entry, so unlinking the head needs no case of
     its own. */
  for (snl_jni_ref **pp = &g_refs; *pp;) {
    snl_jni_ref *r = *pp;
    if (r->h == h && ++seen > keep) {
      *pp = r->next;
      (*env)->DeleteGlobalRef(env, r->ref);
      free(r);
    } else {
      pp = &r->next;
    }
  }
  pthread_mutex_unlock(&g_refs_mutex);
}

/* Takes over the global reference. The entry goes to the front because refs_release relies on the
   order newest first. */
static void refs_add(sonalo_handle *h, jobject ref) {
  snl_jni_ref *r = calloc(1, sizeof(*r));
  if (!r) return;
  r->h = h;
  r->ref = ref;
  pthread_mutex_lock(&g_refs_mutex);
  r->next = g_refs;
  g_refs = r;
  pthread_mutex_unlock(&g_refs_mutex);
}

/* The cast by way of intptr_t keeps the conversion defined where pointers are narrower than the
   64-bit jlong. */
static sonalo_handle *handle_of(jlong j) { return (sonalo_handle *)(intptr_t)j; }

/* usrdata is the global reference j_start created. Gives back what the Java method returned, or -1
   when the call could not be made. */
static int snl_jni_callback(const void *usrdata, const char *tokenId, int type, const void *message, int size) {
  JNIEnv *env = NULL;
  /* The worker is a native thread without an env of its own, so it is attached for each message.
     Detaching at the end also frees the local references made in between. */
  if (!g_vm || (*g_vm)->AttachCurrentThread(g_vm, (void **)&env, NULL) != JNI_OK) return -1;
  jobject cb = (jobject)usrdata;
  jclass cls = (*env)->GetObjectClass(env, cb);
  /* The signature reads: token bytes, int type, message bytes, int size, with an int result. The
     Java method has to match it exactly or the lookup fails. */
  jmethodID run = cls ? (*env)->GetMethodID(env, cls, "run", "([BI[BI)I") : NULL;
  if (!run) {
    /* A failed lookup leaves a Java exception pending, and most JNI calls are not allowed while
       one is. */
    if ((*env)->ExceptionCheck(env)) (*env)->ExceptionClear(env);
    SNL_ERR("jmid can not find!\n");
    (*g_vm)->DetachCurrentThread(g_vm);
    return -1;
  }
  /* A null token id becomes an empty array, so Java gets no null there. */
  jsize tlen = tokenId ? (jsize)strlen(tokenId) : 0;
  jbyteArray tok = (*env)->NewByteArray(env, tlen);
  jbyteArray msg = (*env)->NewByteArray(env, size);
  int result = -1;
  if (tok && msg) {
    (*env)->SetByteArrayRegion(env, tok, 0, tlen, (const jbyte *)tokenId);
    (*env)->SetByteArrayRegion(env, msg, 0, size, (const jbyte *)message);
    result = (*env)->CallIntMethod(env, cb, run, tok, type, msg, size);
    /* An exception thrown by the Java callback ends here, so it does not stay pending on the
       worker. */
    if ((*env)->ExceptionCheck(env)) (*env)->ExceptionClear(env);
  }
  (*g_vm)->DetachCurrentThread(g_vm);
  return result;
}

static jint j_get_device_id(JNIEnv *env, jclass cls, jbyteArray out, jobject obj) {
  (void)cls;
  (void)obj;
  /* Zeroed because sonalo_get_device_id may leave it as it is: strlen then gives 0 and the Java
     array stays untouched. */
  char buf[64] = {0};
  sonalo_get_device_id(buf);
  jsize n = (jsize)strlen(buf);
  if (out && n) (*env)->SetByteArrayRegion(env, out, 0, n, (const jbyte *)buf);
  return 0;
}

static jlong j_new(JNIEnv *env, jclass cls, jstring cfg, jobject obj) {
  (void)cls;
  (void)obj;
  if (!cfg) return 0;
  const char *c = (*env)->GetStringUTFChars(env, cfg, NULL);
  sonalo_handle *h = sonalo_new(c);
  (*env)->ReleaseStringUTFChars(env, cfg, c);
  return (jlong)(intptr_t)h;
}

static jint j_delete(JNIEnv *env, jclass cls, jlong h) {
  (void)cls;
  /* The handle goes first: sonalo_delete joins the worker, so no callback can still be using a
     reference when they are released. */
  int rc = sonalo_delete(handle_of(h));
  refs_release(env, handle_of(h), 0);
  return rc;
}

static jint j_start(JNIEnv *env, jclass cls, jlong h, jstring param, jbyteArray token, jobject cb, jobject usr) {
  (void)cls;
  (void)usr;
  if (!param) return 8193;
  /* cb is a local reference that ends with this call, while the worker needs the object later. */
  jobject ref = cb ? (*env)->NewGlobalRef(env, cb) : NULL;
  if (ref) {
    /* Trimming to one entry before adding the new one leaves two: the new callback and the one
       before it. */
    refs_release(env, handle_of(h), 1);
    refs_add(handle_of(h), ref);
  }
  const char *p = (*env)->GetStringUTFChars(env, param, NULL);
  char buf[64] = {0};
  /* Without a callback object the library gets NULL, and snl_result_callback then drops the
     messages. */
  int rc = sonalo_start(handle_of(h), p, buf, ref ? snl_jni_callback : NULL, ref);
  (*env)->ReleaseStringUTFChars(env, param, p);
  if (rc != 0) return rc;
  jsize n = (jsize)strlen(buf);
  /* The id is copied without a terminator, and only if it fits whole. A shorter array stays
     unchanged and the call still returns 0. */
  if (token && n && (*env)->GetArrayLength(env, token) >= n)
    (*env)->SetByteArrayRegion(env, token, 0, n, (const jbyte *)buf);
  return 0;
}

static jint j_feed(JNIEnv *env, jclass cls, jlong h, jbyteArray data, jint size) {
  (void)cls;
  if (!data) return -1;
  jbyte *b = (*env)->GetByteArrayElements(env, data, NULL);
  if (!b) return -1;
  jsize len = (*env)->GetArrayLength(env, data);
  /* Takes the smaller of the stated size and the real array length. A negative size passes through
     and sonalo_feed refuses it. JNI_ABORT then frees the elements without copying them back, as
     they were only read. */
  int rc = sonalo_feed(handle_of(h), b, size < len ? size : len);
  (*env)->ReleaseByteArrayElements(env, data, b, JNI_ABORT);
  return rc;
}

static jint j_log(JNIEnv *env, jclass cls, jlong h, jstring text) {
  (void)cls;
  if (!text) return sonalo_log(handle_of(h), NULL);
  const char *t = (*env)->GetStringUTFChars(env, text, NULL);
  int rc = sonalo_log(handle_of(h), t);
  (*env)->ReleaseStringUTFChars(env, text, t);
  return rc;
}

static jint j_cancel(JNIEnv *env, jclass cls, jlong h) {
  (void)env;
  (void)cls;
  return sonalo_cancel(handle_of(h));
}

static jint j_opt(JNIEnv *env, jclass cls, jlong h, jint opt, jbyteArray data, jint size) {
  (void)cls;
  char buf[4096];
  jsize n = 0;
  if (data) {
    n = (*env)->GetArrayLength(env, data);
    if (n > size) n = size;
    /* Three limits apply in turn: array length, stated size, buffer size. An array of 5000 bytes
       with size 6000 gives 4096. A negative size is passed on as 0. */
    if (n > (jsize)sizeof(buf)) n = (jsize)sizeof(buf);
    if (n > 0) (*env)->GetByteArrayRegion(env, data, 0, n, (jbyte *)buf);
  }
  sonalo_opt(handle_of(h), opt, buf, n < 0 ? 0 : n);
  return 0;
}

static jint j_stop(JNIEnv *env, jclass cls, jlong h) {
  (void)env;
  (void)cls;
  return sonalo_stop(handle_of(h));
}

/* Names and signatures must equal the native declarations of the Java class, or RegisterNatives
   fails. J carries the handle, [B a byte array. */
static const JNINativeMethod k_methods[] = {
    {"sonalo_get_device_id", "([BLjava/lang/Object;)I", (void *)j_get_device_id},
    {"sonalo_new", "(Ljava/lang/String;Ljava/lang/Object;)J", (void *)j_new},
    {"sonalo_delete", "(J)I", (void *)j_delete},
    {"sonalo_start", "(JLjava/lang/String;[BLcom/sl/Sonalo$sonalo_callback;Ljava/lang/Object;)I", (void *)j_start},
    {"sonalo_feed", "(J[BI)I", (void *)j_feed},
    {"sonalo_log", "(JLjava/lang/String;)I", (void *)j_log},
    {"sonalo_cancel", "(J)I", (void *)j_cancel},
    {"sonalo_opt", "(JI[BI)I", (void *)j_opt},
    {"sonalo_stop", "(J)I", (void *)j_stop},
};

/* The JVM calls this while loading the library, and a result of -1 makes the load fail. Explicit
   registration lets the functions above stay static, without exported Java_ names. */
SONALO_EXPORT jint JNI_OnLoad(JavaVM *vm, void *reserved) {
  (void)reserved;
  JNIEnv *env = NULL;
  g_vm = vm;
  if ((*vm)->GetEnv(vm, (void **)&env, JNI_VERSION_1_6) != JNI_OK) {
    SNL_ERR("failed to get env");
    return -1;
  }
  jclass cls = (*env)->FindClass(env, "com/sl/Sonalo");
  if (!cls) {
    SNL_ERR("failed to find class 'com/sl/Sonalo'");
    return -1;
  }
  if ((*env)->RegisterNatives(env, cls, k_methods, sizeof(k_methods) / sizeof(k_methods[0])) != 0) {
    SNL_ERR("failed to register native methods for 'com/sl/Sonalo'");
    return -1;
  }
  return JNI_VERSION_1_6;
}
