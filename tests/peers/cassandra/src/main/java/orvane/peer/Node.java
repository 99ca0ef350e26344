package orvane.peer;

import java.nio.file.Files;
import java.nio.file.Path;
import org.apache.cassandra.auth.AuthenticatedUser;
import org.apache.cassandra.auth.IRoleManager;
import org.apache.cassandra.auth.RoleOptions;
import org.apache.cassandra.auth.RoleResource;
import org.apache.cassandra.config.DatabaseDescriptor;
import org.apache.cassandra.service.CassandraDaemon;

/**
 * One Cassandra node for the tests: starts the daemon on the configuration that scripts/testenv
 * wrote, creates the test role, then writes the ready file (or the failed file with the reason).
 * Arguments: ready file, failed file, role name, role password (read from the environment
 * variable ORVANE_PEER_PASSWORD so it is not on the command line).
 */
public final class Node {
  public static void main(String[] args) throws Exception {
    Path ready = Path.of(args[0]);
    Path failed = Path.of(args[1]);
    String role = args[2];
    String password = System.getenv("ORVANE_PEER_PASSWORD");
    try {
      CassandraDaemon daemon = new CassandraDaemon(true);
      daemon.activate();
      RoleOptions options = new RoleOptions();
      options.setOption(IRoleManager.Option.PASSWORD, password);
      options.setOption(IRoleManager.Option.LOGIN, true);
      options.setOption(IRoleManager.Option.SUPERUSER, true);
      DatabaseDescriptor.getRoleManager()
          .createRole(AuthenticatedUser.SYSTEM_USER, RoleResource.role(role), options);
      Files.writeString(ready, "ready\n");
    } catch (Throwable t) {
      t.printStackTrace();
      Files.writeString(failed, String.valueOf(t) + "\n");
      System.exit(1);
    }
  }
}
