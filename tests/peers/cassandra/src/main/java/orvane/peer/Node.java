package orvane.peer;

import java.nio.file.Files;
import java.nio.file.Path;
import org.apache.cassandra.auth.AuthenticatedUser;
import org.apache.cassandra.auth.IRoleManager;
import org.apache.cassandra.auth.RoleOptions;
import org.apache.cassandra.auth.RoleResource;
import org.apache.cassandra.config.DatabaseDescriptor;
import org.apache.cassandra.gms.Gossiper;
import org.apache.cassandra.service.CassandraDaemon;
import org.apache.cassandra.service.StorageService;

/**
 * One Cassandra node for the tests: starts the daemon on the configuration that scripts/testenv
 * wrote, creates the test role, then writes the ready file (or the failed file with the reason).
 * Arguments: ready file, failed file, role name ("-" for none: a node without logins), the number
 * of ring members to wait for (each up and holding its tokens) before the node counts as ready.
 * The role's password is read from the environment variable ORVANE_PEER_PASSWORD so it is not on
 * the command line.
 */
public final class Node {
  public static void main(String[] args) throws Exception {
    Path ready = Path.of(args[0]);
    Path failed = Path.of(args[1]);
    String role = args[2];
    int members = args.length > 3 ? Integer.parseInt(args[3]) : 1;
    String password = System.getenv("ORVANE_PEER_PASSWORD");
    try {
      CassandraDaemon daemon = new CassandraDaemon(true);
      daemon.activate();
      if (!role.equals("-")) {
        RoleOptions options = new RoleOptions();
        options.setOption(IRoleManager.Option.PASSWORD, password);
        options.setOption(IRoleManager.Option.LOGIN, true);
        options.setOption(IRoleManager.Option.SUPERUSER, true);
        DatabaseDescriptor.getRoleManager()
            .createRole(AuthenticatedUser.SYSTEM_USER, RoleResource.role(role), options);
      }
      long deadline = System.nanoTime() + 240_000_000_000L;
      int rounds = 0;
      while (StorageService.instance.getLiveRingMembers(true).size() < members
          || Gossiper.instance.getLiveMembers().size() < members) {
        if (System.nanoTime() > deadline) {
          throw new IllegalStateException("the ring did not form: "
              + StorageService.instance.getLiveRingMembers(true));
        }
        if (++rounds % 50 == 0) {
          System.out.println("waiting for the ring: live " + Gossiper.instance.getLiveMembers()
              + ", with tokens " + StorageService.instance.getLiveRingMembers(true));
        }
        Thread.sleep(200);
      }
      Files.writeString(ready, "ready\n");
    } catch (Throwable t) {
      t.printStackTrace();
      Files.writeString(failed, String.valueOf(t) + "\n");
      System.exit(1);
    }
  }
}
