package com.sl;

/** Java face of the sonalo engine library; the handle is the native pointer. */
public class Sonalo {
  public interface sonalo_callback {
    int run(byte[] tokenId, int type, byte[] data, int size);
  }

  public static native int sonalo_get_device_id(byte[] out, Object obj);
  public static native long sonalo_new(String cfg, Object obj);
  public static native int sonalo_delete(long engine);
  public static native int sonalo_start(long engine, String param, byte[] tokenId, sonalo_callback callback,
                                        Object usrdata);
  public static native int sonalo_feed(long engine, byte[] data, int size);
  public static native int sonalo_log(long engine, String text);
  public static native int sonalo_cancel(long engine);
  public static native int sonalo_opt(long engine, int opt, byte[] data, int size);
  public static native int sonalo_stop(long engine);
}
