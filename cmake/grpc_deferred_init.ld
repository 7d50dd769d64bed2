/* Sets the static initialisers of gRPC and the libraries under it aside
 * from the start-up ones: tarvo_core/networking/grpc.cpp runs them when a
 * command first needs gRPC, so a start that never opens a channel (every
 * `--help`, the data commands) neither runs nor pages in a few hundred of
 * them. Placed before .init_array, these rules take the sections first.
 * Libraries come after those they use, and within one library the
 * initialisers with a priority come first, as in the usual start-up. */
SECTIONS
{
  .tarvo_grpc_init :
  {
    PROVIDE_HIDDEN (tarvo_grpc_init_start = .);
    KEEP (*libabsl_*.a:*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP (*libabsl_*.a:*(.init_array))
    KEEP (*libre2.a:*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP (*libre2.a:*(.init_array))
    KEEP (*libcares.a:*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP (*libcares.a:*(.init_array))
    KEEP (*libupb.a:*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP (*libupb.a:*(.init_array))
    KEEP (*libaddress_sorting.a:*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP (*libaddress_sorting.a:*(.init_array))
    KEEP (*libgpr.a:*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP (*libgpr.a:*(.init_array))
    KEEP (*libgrpc_unsecure.a:*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP (*libgrpc_unsecure.a:*(.init_array))
    KEEP (*libgrpc++_unsecure.a:*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP (*libgrpc++_unsecure.a:*(.init_array))
    KEEP (*libprotobuf-lite.a:*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP (*libprotobuf-lite.a:*(.init_array))
    KEEP (*libsimulator_proto.a:*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP (*libsimulator_proto.a:*(.init_array))
    PROVIDE_HIDDEN (tarvo_grpc_init_end = .);
  }
}
INSERT BEFORE .init_array;
