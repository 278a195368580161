import com.sl.Sonalo;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;

/** Runs one evaluation through com.sl.Sonalo: args are the library, cfg, PCM file and start text. */
public class SonaloJniTest {
  public static void main(String[] args) throws Exception {
    System.load(args[0]);
    byte[] pcm = Files.readAllBytes(Paths.get(args[2]));
    long h = Sonalo.sonalo_new(args[1], null);
    if (h == 0) throw new RuntimeException("sonalo_new failed");
    final CountDownLatch done = new CountDownLatch(1);
    final String[] seen = new String[2];
    Sonalo.sonalo_callback cb = new Sonalo.sonalo_callback() {
      public int run(byte[] tokenId, int type, byte[] data, int size) {
        seen[0] = new String(tokenId, StandardCharsets.UTF_8);
        seen[1] = new String(data, 0, size, StandardCharsets.UTF_8);
        done.countDown();
        return 0;
      }
    };
    byte[] token = new byte[64];
    int rc = Sonalo.sonalo_start(h, args[3], token, cb, null);
    if (rc != 0) throw new RuntimeException("sonalo_start " + rc);
    for (int i = 0; i < pcm.length; i += 1024) {
      int n = Math.min(1024, pcm.length - i);
      byte[] block = new byte[n];
      System.arraycopy(pcm, i, block, 0, n);
      Sonalo.sonalo_feed(h, block, n);
    }
    Sonalo.sonalo_stop(h);
    if (!done.await(10, TimeUnit.SECONDS)) throw new RuntimeException("no result");
    System.out.println("TOKEN " + new String(token, StandardCharsets.UTF_8).trim() + " " + seen[0]);
    System.out.println("RESULT " + seen[1]);
    System.out.println("DEVICE " + Sonalo.sonalo_get_device_id(new byte[64], null));
    System.out.println("OPT " + Sonalo.sonalo_opt(h, 1, new byte[8], 8));
    System.out.println("LOG " + Sonalo.sonalo_log(h, "from java"));
    System.out.println("NULLCB " + Sonalo.sonalo_start(h, args[3], new byte[64], null, null));
    Sonalo.sonalo_cancel(h);
    System.out.println("DELETE " + Sonalo.sonalo_delete(h));
  }
}
