# The session path is measured through the host's own event queue.
target_link_libraries(bench_pty PRIVATE varnolt_host)
