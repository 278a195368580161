package com.pravelo;

/** The native methods of libtrelv.so, registered by its JNI_OnLoad. */
public class Trelv {
    /** Receives each result message: id and message as UTF-8 bytes. */
    public interface trelv_callback {
        int run(byte[] id, int type, byte[] message, int size);
    }

    public static native int trelv_get_device_id(byte[] id, Object unused);
    public static native long trelv_new(String cfg, Object unused);
    public static native int trelv_delete(long handle);
    public static native int trelv_start(long handle, String param, byte[] id, trelv_callback callback, Object unused);
    public static native int trelv_feed(long handle, byte[] data, int size);
    public static native int trelv_cancel(long handle);
    public static native int trelv_opt(long handle, int opt, byte[] data, int size);
    public static native int trelv_stop(long handle);
}
