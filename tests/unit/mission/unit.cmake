# Every test of this program runs under a temporary home.
target_sources(unit_mission PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support/temp_home_env.cpp)
