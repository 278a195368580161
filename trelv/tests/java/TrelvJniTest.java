import com.pravelo.Trelv;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.Arrays;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicReference;

/** One evaluation through the JNI bridge: args are the library, configuration, PCM file, request. */
public class TrelvJniTest {
    static String text(byte[] b) {
        int n = 0;
        while (n < b.length && b[n] != 0) n++;
        return new String(b, 0, n, StandardCharsets.UTF_8);
    }

    public static void main(String[] args) throws Exception {
        System.load(args[0]);
        byte[] pcm = Files.readAllBytes(Paths.get(args[2]));
        long h = Trelv.trelv_new(args[1], null);
        if (h == 0) {
            System.out.println("NEW FAILED");
            System.exit(2);
        }
        byte[] version = new byte[64];
        System.out.println("OPT " + Trelv.trelv_opt(h, 1, version, 64) + " " + text(version));
        CountDownLatch done = new CountDownLatch(1);
        AtomicReference<String> result = new AtomicReference<>("");
        AtomicReference<String> callbackId = new AtomicReference<>("");
        Trelv.trelv_callback cb = (id, type, message, size) -> {
            String m = new String(message, StandardCharsets.UTF_8);
            if (m.contains("\"eof\":1")) {
                result.set(m);
                callbackId.set(new String(id, StandardCharsets.UTF_8));
                done.countDown();
            }
            return 0;
        };
        byte[] id = new byte[64];
        int rc = Trelv.trelv_start(h, args[3], id, cb, null);
        for (int off = 0; off < pcm.length; off += 1024) {
            int n = Math.min(1024, pcm.length - off);
            rc |= Trelv.trelv_feed(h, Arrays.copyOfRange(pcm, off, off + n), n);
        }
        rc |= Trelv.trelv_stop(h);
        boolean arrived = done.await(15, TimeUnit.SECONDS);
        System.out.println("TOKEN " + text(id) + " " + callbackId.get());
        System.out.println("RESULT " + result.get());
        byte[] device = new byte[64];
        System.out.println("DEVICE " + Trelv.trelv_get_device_id(device, null) + " " + text(device));
        System.out.println("NULLCB " + Trelv.trelv_start(h, args[3], new byte[64], null, null));
        rc |= Trelv.trelv_delete(h);
        System.exit(arrived && rc == 0 && result.get().contains("\"checks\":\"ok\"") ? 0 : 1);
    }
}
